#pragma once

// Each region's authority's own practice on top of the plain calculation: the sun taken at the
// moment of each time, the authority's precautionary minutes and rounding, a horizon lowered for
// the city's height, and Isha's interval in Ramadan. What Dormel runs on when no table is uploaded.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "timings/model.h"

namespace dormel::timings {

// How a computed time becomes a whole minute.
enum class Rounding { Nearest, Up, Down };

// One column of the day: minutes added to the computed time (Dhuhr's count from the sun's
// transit), then the rounding.
struct TimeRule {
  double minutes = 0;
  Rounding round = Rounding::Nearest;
};

struct Practice {
  std::string_view authority;       // empty: the catalogue's plain calculation
  double fajrAngle = 0;             // 0 or less: the catalogue's
  double ishaAngle = 0;             // 0 or less: the catalogue's
  int64_t ishaMinutes = 0;          // 1 or more: Isha this long after Maghrib; else the angle
  int64_t ramadanIshaMinutes = 0;   // 1 or more: the interval in the Umm al-Qura month of Ramadan
  double elevation = 0;             // metres; the horizon's dip moves sunrise earlier and sunset later
  std::array<TimeRule, 6> rules{};  // indexed by DayTime (Rule)
  std::string_view source;          // where the practice is documented or was measured

  TimeRule& Rule(DayTime t) { return rules[Index(t)]; }
  const TimeRule& Rule(DayTime t) const { return rules[Index(t)]; }
};

// The practice of the region's authority; where none is known, the catalogue's plain rules (with
// the sun still taken at the moment of each time).
Practice PracticeOf(const Region& region);
// The source note of times computed by the practice: "astronomical approximation, <authority> practice".
std::string PracticeNote(const Practice& practice);

// How close, in minutes, a computed time may come to rounding to the next minute and still count
// as sure of its own: the authorities' sums differ from these by some seconds, so a time nearer
// than this may be published one minute later.
inline constexpr double kRoundingDoubt = 0.25;

// A calculated day: its times, and for each, 1 where the authority's own figure may round one
// minute later, else 0.
struct CalculatedDay {
  DayTimes times;
  DayTimes laterBy{};
};

// The region's times on a calendar date by a practice, with how much later each may be published.
CalculatedDay PracticeDay(const Region& region, const Practice& practice, int64_t year, int64_t month, int64_t day);
// The region's times on a calendar date by a practice.
DayTimes PracticeDate(const Region& region, const Practice& practice, int64_t year, int64_t month, int64_t day);
// Every day of the month by the region's own practice, marked as calculated.
MonthTable PracticeMonth(const Region& region, int64_t year, int64_t month);

}  // namespace dormel::timings
