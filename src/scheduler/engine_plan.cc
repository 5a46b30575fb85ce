#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "scheduler/internal/engine.h"
#include "timings/calc.h"
#include "timings/fit.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

constexpr int64_t kDefaultMinutes = 3;
constexpr int64_t kDefaultJumuahMinutes = 30;

// Minute counts come from files that may hold anything; beyond about nineteen years they are
// cut so that the arithmetic on nanosecond instants cannot overflow.
constexpr int64_t kMinuteLimit = 10'000'000;

base::Nanos minutes(int64_t n) {
  n = std::clamp(n, -kMinuteLimit, kMinuteLimit);
  return std::chrono::duration_cast<base::Nanos>(std::chrono::minutes(n));
}

}  // namespace

std::optional<Engine::dayTable> Engine::todayTable(const store::Settings& settings, const base::Time& now) {
  base::Civil c = base::ToCivil(now);
  if (auto table = st_.LatestMonth(settings.RegionID, c.year, c.month)) {
    if (const timings::DayTimes* day = table->Day(c.day)) {
      return dayTable{std::move(table->Source), std::move(table->SourceNote), *day};
    }
  }
  if (!settings.FallbackCalc) return std::nullopt;
  auto region = timings::RegionByID(settings.RegionID);
  if (!region) return std::nullopt;
  std::shared_ptr<const timings::Fit> fit = fitFor(*region);
  std::string note = fit->Note.empty() ? timings::PracticeNote(fit->Rules) : fit->Note;
  return dayTable{timings::kCalculated, std::move(note), timings::FittedDate(*region, *fit, c.year, c.month, c.day)};
}

std::shared_ptr<const timings::Fit> Engine::fitFor(const timings::Region& region) {
  std::lock_guard lock(fitMu_);
  size_t months = st_.MonthCount();
  if (!fit_ || fit_->region != region.ID || fit_->months != months) {
    fit_ = fitCache{region.ID, months, std::make_shared<const timings::Fit>(timings::FitTables(region, st_.Months()))};
  }
  return fit_->fit;
}

std::vector<WindowInfo> Engine::windowsFor(const store::Settings& settings, const base::Time& now,
                                           const timings::DayTimes& day) {
  base::Civil date = base::ToCivil(now);
  bool friday = date.weekday == kFriday;
  std::vector<WindowInfo> out;
  for (const timings::Prayer& prayer : timings::PrayerOrder) {
    int64_t at = day.Get(prayer);
    if (at < 0) continue;
    int64_t duration = 0;
    if (friday && prayer == "dhuhr") {
      duration = settings.JumuahMinutes < 1 ? kDefaultJumuahMinutes : settings.JumuahMinutes;
    } else {
      if (settings.Durations) {
        if (auto it = settings.Durations->find(prayer); it != settings.Durations->end()) duration = it->second;
      }
      if (duration < 1) duration = kDefaultMinutes;
    }
    // The table's clock time on this civil date, whatever the clock did at midnight.
    base::Time azaan =
        base::LocalTime(date.year, date.month, date.day, 0, static_cast<int>(std::min(at, kMinuteLimit)));
    out.push_back(WindowInfo{prayer, base::Add(azaan, -minutes(settings.LeadMinutes)), azaan,
                             base::Add(azaan, minutes(duration))});
  }
  return out;
}

std::optional<WindowInfo> Engine::currentWindow(const base::Time& now) {
  store::Settings settings = st_.Settings();
  auto today = todayTable(settings, now);
  if (!today) return std::nullopt;
  for (const WindowInfo& w : windowsFor(settings, now, today->times)) {
    if (w.Start <= now && now < w.End) return w;
  }
  return std::nullopt;
}

DayPlan Engine::Tomorrow() {
  base::Time day = base::AddDays(clock_->Now(), 1);
  base::Civil c = base::ToCivil(day);
  DayPlan plan;
  plan.Date = fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
  plan.IsFriday = c.weekday == kFriday;
  store::Settings settings = st_.Settings();
  auto table = todayTable(settings, day);
  if (!table) return plan;
  plan.Source = table->source;
  plan.SourceNote = table->sourceNote;
  plan.Times = table->times;
  plan.Windows = windowsFor(settings, day, table->times);
  return plan;
}

}  // namespace dormel::scheduler
