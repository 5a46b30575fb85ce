#pragma once

// The rules a practice runs on, shared by the practice and the fit.

#include <cstdint>

#include "timings/model.h"
#include "timings/practice.h"

namespace dormel::timings {

// The rules a practice uses, the catalogue's where it names none: the depression angles, and
// Isha's interval after Maghrib outside Ramadan (0 when Isha is by its angle).
double FajrAngleOf(const Region& region, const Practice& practice);
double IshaAngleOf(const Region& region, const Practice& practice);
int64_t IshaMinutesOf(const Region& region, const Practice& practice);

// A time in hours on the region's clock made a whole minute by a rule; -1 for a negative time.
struct RoundedTime {
  int64_t minutes;
  bool doubtful;  // within kRoundingDoubt of the next minute
};
RoundedTime Rounded(double hours, const TimeRule& rule);
int64_t WholeMinutes(double hours, const TimeRule& rule);

}  // namespace dormel::timings
