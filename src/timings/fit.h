#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "timings/model.h"

namespace dormel::timings {

// The practice of an authority, derived from its official tables: the calculation with other
// angles, Isha possibly a fixed interval after Maghrib, and whole minutes added to each time.
struct Fit {
  bool Used = false;  // reproduces the tables well enough to stand in for the plain calculation
  std::string Note;   // the source note of the times it gives, or why the plain calculation stays
  double FajrAngle = 0;
  double IshaAngle = 0;
  int64_t IshaMinutes = 0;  // 1 or more: Isha this long after the fitted Maghrib
  // Minutes added to the computed time, in the order of DayTimes.
  int64_t FajrOffset = 0, SunriseOffset = 0, DhuhrOffset = 0, AsrOffset = 0, MaghribOffset = 0, IshaOffset = 0;
};

// Share of a fit's times that must lie within a minute of the tables, and the largest move from
// the plain calculation it may make.
inline constexpr double kFitShare = 0.95;
inline constexpr int64_t kFitMaxMove = 30;

// Fits the region's calculation to the newest version of each of its official months among
// `tables`; tables of other regions or sources and days that are not valid play no part. With
// no valid day the result is unused and its note empty.
Fit FitTables(const Region& region, const std::vector<MonthTable>& tables);
// The fitted times of a date (the plain ones when the fit is unused).
DayTimes FittedDate(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day);

}  // namespace dormel::timings
