#pragma once

// The civil clock that the day's table is read on: the machine's local zone, or the zone of the
// place the settings name, so that a computer set to another zone still mutes at the place's own
// moments.

#include <optional>

#include "base/time.h"
#include "timings/model.h"

namespace dormel::scheduler {

class DayClock {
 public:
  // The machine's local zone.
  DayClock() = default;
  // The region's own zone.
  explicit DayClock(timings::Region region) : region_(std::move(region)) {}

  // `t` as shown on this clock.
  base::Time Show(const base::Time& t) const;
  // A date and a clock time in minutes on this clock; minutes beyond a day carry over.
  base::Time At(int64_t year, int month, int day, int64_t minutes) const;
  // The same clock time `days` calendar days later (or earlier).
  base::Time AddDays(const base::Time& t, int days) const;
  // Its calendar fields of `t`.
  base::Civil Civil(const base::Time& t) const { return base::ToCivil(Show(t)); }

 private:
  std::optional<timings::Region> region_;
};

}  // namespace dormel::scheduler
