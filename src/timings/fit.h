#pragma once

// Official tables that the user uploaded, read for the authority's practice on the days they do
// not cover: small corrections to the region's practice, fitted to the tables.

#include <cstdint>
#include <string>
#include <vector>

#include "base/coded_text.h"
#include "timings/model.h"
#include "timings/practice.h"

namespace dormel::timings {

struct Fit {
  bool used = false;  // reproduces the tables well enough to stand in for the region's practice
  // The source note of the times it gives, or why the practice stays: code "fitted" with the
  // practice's authority, the months and per correction its kind, time and two figures; or
  // "notFitted" with the authority, the months, the reason's code and its values.
  base::CodedText note;
  Practice rules;  // the practice with the corrections; the region's own when the fit is unused
};

// Share of a fit's times that must lie within a minute of the tables; the largest move from the
// practice it may make on any day of the year; the fewest days it is made from.
inline constexpr double kFitShare = 0.95;
inline constexpr int64_t kFitMaxMove = 30;
inline constexpr int64_t kFitMinDays = 7;

// Fits the region's practice to the newest version of each of its official months among
// `tables`; tables of other regions or sources and days that are not valid play no part. With
// no valid day the result is unused and its note empty.
Fit FitTables(const Region& region, const std::vector<MonthTable>& tables);
// The times of a date by the fit (by the region's practice when the fit is unused).
DayTimes FittedDate(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day);
// The same, with how much later each time may be published (PracticeDay).
CalculatedDay FittedDay(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day);

}  // namespace dormel::timings
