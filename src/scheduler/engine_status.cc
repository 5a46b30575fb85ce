#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "scheduler/internal/engine.h"
#include "scheduler/warning_codes.h"

namespace dormel::scheduler {

namespace {

constexpr const char* kWarnNoTimings =
    "No timings for today. Upload this month's official table, or enable the calculated fallback in settings.";
constexpr const char* kWarnCalculated =
    "Running on CALCULATED times (unofficial). Official awqaf tables include deliberate offsets — upload "
    "this month's official table.";

int64_t unixSeconds(const base::Time& t) {
  return std::chrono::floor<std::chrono::seconds>(t.utc).time_since_epoch().count();
}

void addWarning(Status& s, std::string_view code, std::vector<std::string> values, std::string text) {
  if (!s.Warnings) s.Warnings.emplace();
  if (!s.WarningCodes) s.WarningCodes.emplace();
  s.Warnings->push_back(std::move(text));
  s.WarningCodes->push_back({std::string(code), std::move(values)});
}

}  // namespace

Status Engine::CurrentStatus() {
  base::Time now = clock_->Now();
  Status s;
  std::optional<WindowInfo> active;
  {
    std::lock_guard lock(mu_);
    if (snoozed_ && *snoozed_ > now) s.SnoozedUntil = snoozed_;
    s.Overridden = overridden_;
    if (state_ == phaseMuted) active = activeWin_;
    s.MutePending = state_ == phaseMuted && mutePending_;
    if (owed_ && owed_->failing) s.OwedRestores.push_back({owed_->to.Device, owed_->to.Volume, owed_->to.Muted, false});
    for (const waitingRestore& w : waiting_) s.OwedRestores.push_back({w.rec.Device, w.rec.Volume, w.rec.Muted, true});
  }
  store::Settings settings = st_.Settings();
  s.Now = now;
  s.Region = settings.RegionID;
  base::Civil c = base::ToCivil(now);
  s.IsFriday = c.weekday == kFriday;
  s.Hijri = timings::UmmAlQuraDate(c.year, c.month, c.day);
  for (store::Warning& w : st_.Warnings()) addWarning(s, w.Code, std::move(w.Values), std::move(w.Text));

  std::optional<dayTable> today = todayTable(settings, now);
  if (!today) {
    addWarning(s, kNoTimingsCode, {}, kWarnNoTimings);
    return s;
  }
  s.Today = today->times;
  s.Source = today->source;
  s.SourceNote = today->sourceNote;
  if (s.Source == timings::kCalculated) addWarning(s, kCalculatedCode, {}, kWarnCalculated);

  for (const WindowInfo& w : windowsFor(settings, now, today->times)) {
    s.Windows[w.Prayer] = {unixSeconds(w.Start), unixSeconds(w.End)};
    if (!s.Next && now < w.Start) s.Next = w;
  }
  s.Active = active;

  if (c.day >= base::DaysInMonth(c.year, c.month) - 2) {
    base::Civil tomorrow = base::ToCivil(base::AddDays(now, 1));
    auto next = st_.LatestMonth(settings.RegionID, tomorrow.year, tomorrow.month);
    bool covered = next && next->Source == timings::kOfficialUpload && next->Day(tomorrow.day);
    if (!covered) {
      addWarning(s, kNextMonthMissingCode, {std::to_string(tomorrow.day), std::to_string(tomorrow.month)},
                 fmt::format("No official table covers {} {} yet — upload next month's table before rollover.",
                             tomorrow.day, base::MonthAbbrev(tomorrow.month)));
    }
  }
  return s;
}

}  // namespace dormel::scheduler
