#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "scheduler/internal/day_clock.h"
#include "scheduler/internal/engine.h"
#include "store/place_in_force.h"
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

base::Nanos Minutes(int64_t n) {
  n = std::clamp(n, -kMinuteLimit, kMinuteLimit);
  return std::chrono::duration_cast<base::Nanos>(std::chrono::minutes(n));
}

// The user's own minutes on each prayer's time, kept within the day.
timings::DayTimes Adjusted(timings::DayTimes day, const store::Settings& settings) {
  if (!settings.adjustMinutes) return day;
  for (timings::DayTime p : timings::kPrayers) {
    auto it = settings.adjustMinutes->find(std::string(timings::Name(p)));
    if (it == settings.adjustMinutes->end() || day[p] < 0) continue;
    int64_t by = std::clamp(it->second, -store::kAdjustMinutesLimit, store::kAdjustMinutesLimit);
    day[p] = std::clamp<int64_t>(day[p] + by, 0, 1439);
  }
  return day;
}

}  // namespace

DayClock Engine::ClockOf(const store::PlaceInForce& in) { return in.named ? DayClock(in.region) : DayClock(); }

DayClock Engine::ClockOf(const store::Settings& settings) {
  auto in = store::PlaceOf(settings);
  return in ? ClockOf(*in) : DayClock();
}

std::optional<Engine::DayTable> Engine::TodayTable(const store::Settings& settings, const base::Time& now) {
  auto in = store::PlaceOf(settings);
  if (!in) return std::nullopt;
  DayClock clock = ClockOf(*in);
  base::Civil c = clock.Civil(now);
  if (auto table = st_.LatestMonth(in->place.id, c.year, c.month)) {
    if (const timings::DayTimes* day = table->Day(c.day)) {
      return DayTable{std::move(table->source),
                      {{}, {}, std::move(table->sourceNote)},
                      Adjusted(*day, settings),
                      {},
                      std::move(clock)};
    }
  }
  if (!settings.fallbackCalc) return std::nullopt;
  std::shared_ptr<const timings::Fit> fit = FitFor(in->region);
  base::CodedText note = fit->note;
  if (note.text.empty()) note.text = timings::PracticeNote(fit->rules);
  timings::CalculatedDay day = timings::FittedDay(in->region, *fit, c.year, c.month, c.day);
  return DayTable{timings::kCalculated, std::move(note), Adjusted(day.times, settings), day.laterBy, std::move(clock)};
}

std::shared_ptr<const timings::Fit> Engine::FitFor(const timings::Region& region) {
  std::lock_guard lock(fitMu_);
  size_t months = st_.MonthCount();
  if (!fit_ || fit_->region != region.id || fit_->months != months) {
    fit_ = FitCache{region.id, months, std::make_shared<const timings::Fit>(timings::FitTables(region, st_.Months()))};
  }
  return fit_->fit;
}

std::vector<WindowInfo> Engine::WindowsFor(const store::Settings& settings, const base::Time& now,
                                           const DayTable& table) {
  const timings::DayTimes& day = table.times;
  const DayClock& clock = table.clock;
  base::Civil date = clock.Civil(now);
  bool friday = date.weekday == kFriday;
  std::vector<WindowInfo> out;
  for (timings::DayTime p : timings::kPrayers) {
    int64_t at = day[p];
    if (at < 0) continue;
    timings::Prayer prayer(timings::Name(p));
    int64_t duration = 0;
    if (friday && p == timings::DayTime::Dhuhr) {
      duration = settings.jumuahMinutes < 1 ? kDefaultJumuahMinutes : settings.jumuahMinutes;
    } else {
      if (settings.durations) {
        if (auto it = settings.durations->find(prayer); it != settings.durations->end()) duration = it->second;
      }
      if (duration < 1) duration = kDefaultMinutes;
    }
    duration += table.laterBy[p];
    // The table's clock time on this civil date, whatever the clock did at midnight.
    base::Time azaan = clock.At(date.year, date.month, date.day, std::min(at, kMinuteLimit));
    out.push_back(WindowInfo{prayer, clock.Show(base::Add(azaan, -Minutes(settings.leadMinutes))), azaan,
                             clock.Show(base::Add(azaan, Minutes(duration)))});
  }
  return out;
}

std::optional<WindowInfo> Engine::CurrentWindow(const base::Time& now) {
  store::Settings settings = st_.Settings();
  auto today = TodayTable(settings, now);
  if (!today) return std::nullopt;
  return WindowAt(WindowsFor(settings, now, *today), now);
}

std::optional<WindowInfo> Engine::WindowAt(const std::vector<WindowInfo>& windows, const base::Time& now) {
  for (const WindowInfo& w : windows) {
    if (w.start <= now && now < w.end) return w;
  }
  return std::nullopt;
}

std::optional<WindowInfo> Engine::NextWindow(const base::Time& now) {
  store::Settings settings = st_.Settings();
  for (const base::Time& day : {now, ClockOf(settings).AddDays(now, 1)}) {
    auto table = TodayTable(settings, day);
    if (!table) continue;
    for (const WindowInfo& w : WindowsFor(settings, day, *table)) {
      if (now < w.start) return w;
    }
  }
  return std::nullopt;
}

DayPlan Engine::Tomorrow() {
  store::Settings settings = st_.Settings();
  DayClock clock = ClockOf(settings);
  base::Time day = clock.AddDays(clock_->Now(), 1);
  base::Civil c = clock.Civil(day);
  DayPlan plan;
  plan.date = fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
  plan.isFriday = c.weekday == kFriday;
  auto table = TodayTable(settings, day);
  if (!table) return plan;
  plan.source = table->source;
  plan.sourceNote = table->note.text;
  plan.sourceNoteCode = table->note.code;
  plan.sourceNoteValues = table->note.values;
  plan.times = table->times;
  plan.windows = WindowsFor(settings, day, *table);
  return plan;
}

}  // namespace dormel::scheduler
