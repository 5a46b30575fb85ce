#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "scheduler/internal/engine.h"
#include "scheduler/warning_codes.h"
#include "store/place_in_force.h"

namespace dormel::scheduler {

namespace {

constexpr const char* kWarnNoTimings =
    "No timings for today. Upload this month's official table, or enable the calculated fallback in settings.";
constexpr const char* kWarnCalculated =
    "Running on CALCULATED times (unofficial). Official awqaf tables include deliberate offsets — upload "
    "this month's official table.";

int64_t UnixSeconds(const base::Time& t) {
  return std::chrono::floor<std::chrono::seconds>(t.utc).time_since_epoch().count();
}

void AddWarning(Status& s, std::string_view code, std::vector<std::string> values, std::string text) {
  if (!s.warnings) s.warnings.emplace();
  if (!s.warningCodes) s.warningCodes.emplace();
  s.warnings->push_back(std::move(text));
  s.warningCodes->push_back({std::string(code), std::move(values)});
}

// Why today runs on calculated times: no official table for the month, or one that lacks today.
void AddCalculatedWarning(Status& s, store::Store& st, const std::string& key, const base::Civil& c) {
  auto month = st.LatestMonth(key, c.year, c.month);
  if (!month || month->source != timings::kOfficialUpload) return AddWarning(s, kCalculatedCode, {}, kWarnCalculated);
  AddWarning(s, kTodayMissingCode, {std::to_string(c.day), std::to_string(c.month)},
             fmt::format("Today ({} {}) is missing from this month's official table — running on CALCULATED times "
                         "(unofficial). Upload the table again with every day.",
                         c.day, base::MonthAbbrev(c.month)));
}

}  // namespace

Status Engine::CurrentStatus() {
  base::Time now = clock_->Now();
  Status s;
  std::optional<WindowInfo> active;
  {
    std::lock_guard lock(mu_);
    if (snoozed_ && *snoozed_ > now) s.snoozedUntil = snoozed_;
    s.overridden = overridden_;
    if (state_ == PhaseMuted) active = activeWin_;
    if (state_ == PhaseMuted && overridden_) s.unmutedWindow = activeWin_;
    if (skipped_ && skipped_->end > now) s.skipping = skipped_;
    if (heldForCall_ && heldForCall_->end > now && state_ != PhaseMuted) s.heldForCall = heldForCall_;
    s.mutePending = state_ == PhaseMuted && mutePending_;
    if (owed_ && owed_->failing) s.owedRestores.push_back({owed_->to.device, owed_->to.volume, owed_->to.muted, false});
    for (const WaitingRestore& w : waiting_) s.owedRestores.push_back({w.rec.device, w.rec.volume, w.rec.muted, true});
  }
  store::Settings settings = st_.Settings();
  s.now = now;
  s.region = settings.regionId;
  std::optional<store::PlaceInForce> in = store::PlaceOf(settings);
  std::string key = in ? in->place.id : settings.regionId;
  DayClock clock = ClockOf(settings);
  base::Civil c = clock.Civil(now);
  s.isFriday = c.weekday == kFriday;
  base::Civil hijriDay = clock.Civil(clock.AddDays(
      now,
      static_cast<int>(std::clamp(settings.hijriAdjustDays, -store::kHijriAdjustLimit, store::kHijriAdjustLimit))));
  s.hijri = timings::UmmAlQuraDate(hijriDay.year, hijriDay.month, hijriDay.day);
  for (store::Warning& w : st_.Warnings()) AddWarning(s, w.code, std::move(w.values), std::move(w.text));
  if (in) {
    s.place = in->place;
    s.zoneDiffers = in->named && clock.Show(now).offset != base::InLocal(now.utc).offset;
    if (!in->lost.empty()) {
      AddWarning(s, kPlaceLostCode, {in->lost, in->place.name},
                 fmt::format("The place {} in the settings is no longer known; running on {}'s times. Choose "
                             "your place again in the settings.",
                             base::Quote(in->lost), in->place.name));
    }
  }
  s.placeUnconfirmed = !settings.placeConfirmed;
  if (settings.adjustMinutes) s.adjustMinutes = *settings.adjustMinutes;

  std::optional<DayTable> today = TodayTable(settings, now);
  if (!today) {
    AddWarning(s, kNoTimingsCode, {}, kWarnNoTimings);
    return s;
  }
  s.today = today->times;
  s.source = today->source;
  s.sourceNote = today->note.text;
  s.sourceNoteCode = today->note.code;
  s.sourceNoteValues = today->note.values;
  if (s.source == timings::kCalculated) AddCalculatedWarning(s, st_, key, c);

  for (const WindowInfo& w : WindowsFor(settings, now, *today)) {
    s.windows[w.prayer] = {UnixSeconds(w.start), UnixSeconds(w.end)};
    if (!s.next && now < w.start) s.next = w;
    if (!active && w.start <= now && now < w.end) s.unmutedWindow = w;
  }
  s.active = active;

  if (c.day >= base::DaysInMonth(c.year, c.month) - 2) {
    base::Civil tomorrow = clock.Civil(clock.AddDays(now, 1));
    auto next = st_.LatestMonth(key, tomorrow.year, tomorrow.month);
    bool covered = next && next->source == timings::kOfficialUpload && next->Day(tomorrow.day);
    if (!covered) {
      AddWarning(s, kNextMonthMissingCode, {std::to_string(tomorrow.day), std::to_string(tomorrow.month)},
                 fmt::format("No official table covers {} {} yet — upload next month's table before rollover.",
                             tomorrow.day, base::MonthAbbrev(tomorrow.month)));
    }
  }
  return s;
}

}  // namespace dormel::scheduler
