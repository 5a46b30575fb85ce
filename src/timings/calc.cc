#include "timings/calc.h"

#include <chrono>
#include <cmath>

#include "timings/zone.h"

namespace dormel::timings {

namespace internal {

namespace {
constexpr double kRad = 0.017453292519943295;
}

double julianDay(int64_t year, int64_t month, int64_t day, double lng) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  int64_t a = year / 100;
  int64_t b = 2 - a + a / 4;
  return static_cast<double>(day) + std::floor(30.6001 * static_cast<double>(month + 1)) +
         std::floor(365.25 * static_cast<double>(year + 4716)) + static_cast<double>(b) - 1524.5 + 0.5 - lng / 360;
}

SolarParams solarParams(double jd) {
  double d = jd - 2451545;
  double g = std::fmod(357.529 + 0.98560028 * d, 360);
  double q = std::fmod(280.459 + 0.98564736 * d, 360);
  double e = (23.439 - 0.00000036 * d) * kRad;
  double l = (1.915 * std::sin(g * kRad) + q + 0.020 * std::sin(2 * g * kRad)) * kRad;
  double decl = std::asin(std::sin(l) * std::sin(e)) / kRad;
  double ra = std::fmod(std::atan2(std::sin(l) * std::cos(e), std::cos(l)) / kRad / 15 + 24, 24);
  double a = q / 15 - ra;
  while (a > 12) a -= 24;
  while (a < -12) a += 24;
  return {decl, 60 * a};
}

double hourAngle(double lat, double decl, double altitude) {
  double x = (std::sin(altitude * kRad) - std::sin(decl * kRad) * std::sin(lat * kRad)) /
             (std::cos(decl * kRad) * std::cos(lat * kRad));
  if (x < -1 || x > 1) return -1;
  return (1.5707963267948966 - std::asin(x)) / kRad / 15;
}

double asrHourAngle(double lat, double decl, double shadow) {
  double altitude = std::atan(1 / (shadow + std::tan(std::fabs(lat - decl) * kRad))) / kRad;
  return hourAngle(lat, decl, altitude);
}

int64_t toMinutes(double hours) {
  if (hours < 0) return -1;
  auto m = static_cast<int64_t>(std::round(hours * 60));
  return m >= 1440 ? m - 1440 : m;
}

double clockOffset(const Region& r, int64_t year, int64_t month, int64_t day) {
  if (r.Zone.empty()) return r.TZOffset;
  using namespace std::chrono;
  sys_days date{std::chrono::year{static_cast<int>(year)} / static_cast<int>(month) / static_cast<int>(day)};
  auto noon = date + 12h - duration_cast<seconds>(duration<double, std::ratio<3600>>(r.TZOffset));
  auto offset = ZoneOffsetSeconds(r.Zone, noon);
  return offset ? static_cast<double>(*offset) / 3600 : r.TZOffset;
}

Sun sunOn(const Region& r, int64_t year, int64_t month, int64_t day) {
  SolarParams sp = solarParams(julianDay(year, month, day, r.Lng));
  return {12 + clockOffset(r, year, month, day) - r.Lng / 15 - sp.equationOfTime / 60, sp.declination};
}

DayTimes timesFor(const Region& r, const Sun& sun) {
  double hf = hourAngle(r.Lat, sun.declination, -r.FajrAngle);
  double hs = hourAngle(r.Lat, sun.declination, -0.833);
  double ha = asrHourAngle(r.Lat, sun.declination, 1);
  if (hf < 0 || hs < 0 || ha < 0) return kInvalidDay;
  double noon = sun.noon;
  DayTimes t;
  t.Fajr = toMinutes(noon - hf);
  t.Sunrise = toMinutes(noon - hs);
  t.Dhuhr = toMinutes(noon + 0.03333333333333333);
  t.Asr = toMinutes(noon + ha);
  t.Maghrib = toMinutes(noon + hs);
  if (t.Fajr == -1 || t.Sunrise == -1 || t.Asr == -1 || t.Maghrib == -1) return kInvalidDay;
  if (r.IshaMinutes >= 1) {
    t.Isha = t.Maghrib + r.IshaMinutes;
  } else {
    double hi = hourAngle(r.Lat, sun.declination, -r.IshaAngle);
    t.Isha = hi < 0 ? -1 : toMinutes(noon + hi);
    if (t.Isha == -1) t.Isha = t.Maghrib + 90;
  }
  return t;
}

DayTimes calculateDate(const Region& r, int64_t year, int64_t month, int64_t day) {
  return timesFor(r, sunOn(r, year, month, day));
}

}  // namespace internal

DayTimes Calculate(const Region& region, const base::Time& t) {
  base::Civil c = base::ToCivil(t);
  return internal::calculateDate(region, c.year, c.month, c.day);
}

MonthTable CalculatedMonth(const Region& region, int64_t year, int64_t month) {
  using namespace std::chrono;
  MonthTable table;
  table.Region = region.ID;
  table.Year = year;
  table.Month = month;
  table.Source = kCalculated;
  table.SourceNote = kCalculatedNote;
  table.UploadedAt = base::Now();
  table.Days.emplace();
  if (month >= 1 && month <= 12) {
    int last = base::DaysInMonth(year, static_cast<int>(month));
    for (int day = 1; day <= last; ++day) {
      (*table.Days)[day] = internal::calculateDate(region, year, month, day);
    }
  }
  return table;
}

}  // namespace dormel::timings
