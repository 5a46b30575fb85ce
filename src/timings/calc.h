#pragma once

// The plain astronomical calculation of a region's prayer times, day by day and month by month.

#include <cstdint>

#include "base/time.h"
#include "timings/model.h"

namespace dormel::timings {

// The region's prayer times on the calendar date of `t` (in t's own zone; the clock time is ignored).
DayTimes Calculate(const Region& region, const base::Time& t);
// Every day of the month, computed; a month outside 1..12 gives a table without days.
MonthTable CalculatedMonth(const Region& region, int64_t year, int64_t month);

inline const char* const kCalculatedNote = "astronomical approximation";

namespace internal {

struct SolarParams {
  double declination;     // degrees
  double equationOfTime;  // minutes
};

double julianDay(int64_t year, int64_t month, int64_t day, double lng);
SolarParams solarParams(double jd);
double hourAngle(double lat, double decl, double altitude);
double asrHourAngle(double lat, double decl, double shadow);
int64_t toMinutes(double hours);
// The region's clock offset from UTC in hours on the date, taken at about noon.
double clockOffset(const Region& region, int64_t year, int64_t month, int64_t day);
// The sun on a date: solar noon on the region's clock (hours) and the declination (degrees).
struct Sun {
  double noon;
  double declination;
};
Sun sunOn(const Region& region, int64_t year, int64_t month, int64_t day);
// The day's times from the sun; the angles and the Isha rule are the region's.
DayTimes timesFor(const Region& region, const Sun& sun);
DayTimes calculateDate(const Region& region, int64_t year, int64_t month, int64_t day);

}  // namespace internal

}  // namespace dormel::timings
