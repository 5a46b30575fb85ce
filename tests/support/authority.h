#pragma once

// Official tables of made-up authorities, each following a practice of its own, for the tests of
// the fit: other angles, Isha a fixed interval after Maghrib, whole minutes added to times,
// and one table that no fit may follow.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "timings/calc.h"
#include "timings/practice.h"
#include "timings/model.h"

namespace dormel::testing {

struct Authority {
  std::string name;
  std::string region;
  timings::Practice practice;
};

// Rules of a practice from whole minutes added to each time, rounded as `round`; sunrise is
// rounded down where the prayers are rounded up.
inline std::array<timings::TimeRule, 6> Minutes(timings::DayTimes m, timings::Rounding round) {
  timings::Rounding sunrise = round == timings::Rounding::kUp ? timings::Rounding::kDown : round;
  return {{{static_cast<double>(m.Fajr), round},
           {static_cast<double>(m.Sunrise), sunrise},
           {static_cast<double>(m.Dhuhr), round},
           {static_cast<double>(m.Asr), round},
           {static_cast<double>(m.Maghrib), round},
           {static_cast<double>(m.Isha), round}}};
}

inline const std::vector<Authority>& Authorities() {
  using timings::Rounding;
  static const std::vector<Authority> all = {
      // Isha 90 minutes after Maghrib all year, Dhuhr at the transit, Maghrib two minutes after sunset.
      {"interval", "ae-dubai", {"interval", 18.6, 0, 90, 0, 0, Minutes({0, 0, 0, 0, 2, 0}, Rounding::kUp), ""}},
      // A deeper Fajr, a shallower Isha, and precaution minutes.
      {"angles", "lb-beirut", {"angles", 19.5, 17.0, 0, 0, 0, Minutes({0, -1, 3, 1, 3, 2}, Rounding::kNearest), ""}},
      // A fajr angle of its own, between the tenths of a degree that the fit tries, and nothing else.
      {"fajr", "eg-cairo", {"fajr", 19.05, 17.5, 0, 0, 0, Minutes({0, 0, 0, 0, 0, 0}, Rounding::kUp), ""}},
      // The asr column moved 45 minutes later: a table that fits nothing the fit may do.
      {"shifted", "jo-amman", {"shifted", 18, 18, 0, 0, 1200, Minutes({0, 0, 0, 45, 0, 0}, Rounding::kUp), ""}},
  };
  return all;
}

inline const Authority* AuthorityNamed(std::string_view name) {
  for (const auto& a : Authorities()) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

inline timings::DayTimes AuthorityDay(const Authority& a, int64_t year, int64_t month, int64_t day) {
  return timings::PracticeDate(*timings::RegionByID(a.region), a.practice, year, month, day);
}

inline timings::MonthTable AuthorityMonth(const Authority& a, int64_t year, int64_t month) {
  timings::MonthTable t;
  t.Region = a.region;
  t.Year = year;
  t.Month = month;
  t.Version = 1;
  t.Source = timings::kOfficialUpload;
  t.Days.emplace();
  for (int d = 1; d <= base::DaysInMonth(year, static_cast<int>(month)); ++d)
    (*t.Days)[d] = AuthorityDay(a, year, month, d);
  return t;
}

}  // namespace dormel::testing
