#include "scheduler/internal/day_clock.h"

#include <chrono>

#include "timings/zone.h"

namespace dormel::scheduler {

using namespace std::chrono;

base::Time DayClock::Show(const base::Time& t) const {
  if (!region_) return base::InLocal(t.utc);
  return base::Time{t.utc, timings::OffsetAt(*region_, t.utc)};
}

base::Time DayClock::At(int64_t year, int month, int day, int64_t minutes) const {
  if (!region_) {
    return base::LocalTime(year, month, day, 0, static_cast<int>(minutes));
  }
  sys_days date = sys_days{std::chrono::year{static_cast<int>(year)} / month / 1} + days{day - 1};
  base::Instant wall = time_point_cast<base::Nanos>(date + std::chrono::minutes{minutes});
  // The offset where the wall time falls; asked twice, so that a day the clock changes finds it.
  base::Instant utc = wall - seconds{timings::OffsetAt(*region_, wall)};
  utc = wall - seconds{timings::OffsetAt(*region_, utc)};
  return Show(base::Time{utc, 0});
}

base::Time DayClock::AddDays(const base::Time& t, int n) const {
  if (!region_) return base::AddDays(t, n);
  base::Civil c = Civil(t);
  base::Time moved = At(c.year, c.month, c.day + n, int64_t{c.hour} * 60 + c.minute);
  return Show(base::Time{moved.utc + seconds{c.second} + base::Nanos{c.nanos}, 0});
}

}  // namespace dormel::scheduler
