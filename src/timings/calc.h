#pragma once

// The plain astronomical calculation of a region's prayer times, day by day and month by month.

#include <cstdint>

#include "base/time.h"
#include "timings/model.h"

namespace dormel::timings {

// The region's prayer times on the calendar date of `t` (in t's own zone; the clock time is ignored).
DayTimes Calculate(const Region& region, const base::Time& t);
// The region's prayer times on a calendar date.
DayTimes CalculateDay(const Region& region, int64_t year, int64_t month, int64_t day);
// Every day of the month, computed; a month outside 1..12 gives a table without days.
MonthTable CalculatedMonth(const Region& region, int64_t year, int64_t month);

inline const char* const kCalculatedNote = "astronomical approximation";

}  // namespace dormel::timings
