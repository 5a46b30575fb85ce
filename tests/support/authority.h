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
  timings::Rounding sunrise = round == timings::Rounding::Up ? timings::Rounding::Down : round;
  return {{{static_cast<double>(m.fajr), round},
           {static_cast<double>(m.sunrise), sunrise},
           {static_cast<double>(m.dhuhr), round},
           {static_cast<double>(m.asr), round},
           {static_cast<double>(m.maghrib), round},
           {static_cast<double>(m.isha), round}}};
}

inline const std::vector<Authority>& Authorities() {
  using timings::Rounding;
  static const std::vector<Authority> all = {
      // Isha 90 minutes after Maghrib all year, Dhuhr at the transit, Maghrib two minutes after sunset.
      {"interval", "ae-dubai", {"interval", 18.6, 0, 90, 0, 0, Minutes({0, 0, 0, 0, 2, 0}, Rounding::Up), ""}},
      // A deeper Fajr, a shallower Isha, and precaution minutes.
      {"angles", "lb-beirut", {"angles", 19.5, 17.0, 0, 0, 0, Minutes({0, -1, 3, 1, 3, 2}, Rounding::Nearest), ""}},
      // A fajr angle of its own, between the tenths of a degree that the fit tries, and nothing else.
      {"fajr", "eg-cairo", {"fajr", 19.05, 17.5, 0, 0, 0, Minutes({0, 0, 0, 0, 0, 0}, Rounding::Up), ""}},
      // The asr column moved 45 minutes later: a table that fits nothing the fit may do.
      {"shifted", "jo-amman", {"shifted", 18, 18, 0, 0, 1200, Minutes({0, 0, 0, 45, 0, 0}, Rounding::Up), ""}},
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
  t.region = a.region;
  t.year = year;
  t.month = month;
  t.version = 1;
  t.source = timings::kOfficialUpload;
  t.days.emplace();
  for (int d = 1; d <= base::DaysInMonth(year, static_cast<int>(month)); ++d)
    (*t.days)[d] = AuthorityDay(a, year, month, d);
  return t;
}

}  // namespace dormel::testing
