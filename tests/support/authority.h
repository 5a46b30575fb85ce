#pragma once

// Official tables of made-up authorities, each following a practice of its own, for the tests of
// the fit: other angles, Isha a fixed interval after Maghrib, whole minutes added to times,
// and one table that no fit may follow.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "timings/calc.h"
#include "timings/model.h"

namespace dormel::testing {

struct Authority {
  std::string name;
  std::string region;
  double fajrAngle = 0;
  double ishaAngle = 0;
  int64_t ishaMinutes = 0;  // after the authority's own Maghrib
  timings::DayTimes offsets{};
};

inline const std::vector<Authority>& Authorities() {
  static const std::vector<Authority> all = {
      // Isha 90 minutes after Maghrib all year, Dhuhr two minutes earlier and Maghrib two later.
      {"interval", "ae-dubai", 18.6, 0, 90, {0, 0, -2, 0, 2, 0}},
      // A deeper Fajr, a shallower Isha, and precaution minutes.
      {"angles", "lb-beirut", 19.5, 17.0, 0, {0, -1, 1, 1, 3, 2}},
      // A fajr angle of its own, between the tenths of a degree that the fit tries, and nothing else.
      {"fajr", "eg-cairo", 19.05, 17.5, 0, {0, 0, 0, 0, 0, 0}},
      // The asr column moved 45 minutes later: a table that fits nothing the fit may do.
      {"shifted", "jo-amman", 18, 18, 0, {0, 0, 0, 45, 0, 0}},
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
  timings::Region r = *timings::RegionByID(a.region);
  r.FajrAngle = a.fajrAngle;
  r.IshaAngle = a.ishaAngle;
  r.IshaMinutes = 0;
  timings::DayTimes t = timings::internal::calculateDate(r, year, month, day);
  t.Fajr += a.offsets.Fajr;
  t.Sunrise += a.offsets.Sunrise;
  t.Dhuhr += a.offsets.Dhuhr;
  t.Asr += a.offsets.Asr;
  t.Maghrib += a.offsets.Maghrib;
  t.Isha = a.ishaMinutes >= 1 ? t.Maghrib + a.ishaMinutes : t.Isha + a.offsets.Isha;
  return t;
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
