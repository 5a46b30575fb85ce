#include "timings/internal/solar.h"

#include <chrono>
#include <cmath>

#include "timings/zone.h"

namespace dormel::timings {

double JulianDay(int64_t year, int64_t month, int64_t day, double lng) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  int64_t a = year / 100;
  int64_t b = 2 - a + a / 4;
  return static_cast<double>(day) + std::floor(30.6001 * static_cast<double>(month + 1)) +
         std::floor(365.25 * static_cast<double>(year + 4716)) + static_cast<double>(b) - 1524.5 + 0.5 - lng / 360;
}

SolarParams SolarParamsAt(double jd) {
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

HourAngleTerms HourAngleTermsFor(double lat, double decl) {
  return {std::sin(decl * kRad) * std::sin(lat * kRad), std::cos(decl * kRad) * std::cos(lat * kRad)};
}

double HourAngleAt(const HourAngleTerms& terms, double sinAltitude) {
  double x = (sinAltitude - terms.sinProduct) / terms.cosProduct;
  if (x < -1 || x > 1) return -1;
  return (1.5707963267948966 - std::asin(x)) / kRad / 15;
}

double HourAngle(double lat, double decl, double altitude) {
  return HourAngleAt(HourAngleTermsFor(lat, decl), std::sin(altitude * kRad));
}

double AsrHourAngle(double lat, double decl, double shadow) {
  double altitude = std::atan(1 / (shadow + std::tan(std::fabs(lat - decl) * kRad))) / kRad;
  return HourAngle(lat, decl, altitude);
}

int64_t ToMinutes(double hours) {
  if (hours < 0) return -1;
  auto m = static_cast<int64_t>(std::round(hours * 60));
  return m >= 1440 ? m - 1440 : m;
}

double ClockOffset(const Region& r, int64_t year, int64_t month, int64_t day) {
  if (r.zone.empty()) return r.tzOffset;
  using namespace std::chrono;
  sys_days date{std::chrono::year{static_cast<int>(year)} / static_cast<int>(month) / static_cast<int>(day)};
  auto noon = date + 12h - duration_cast<seconds>(duration<double, std::ratio<3600>>(r.tzOffset));
  auto offset = ZoneOffsetSeconds(r.zone, noon);
  return offset ? static_cast<double>(*offset) / 3600 : r.tzOffset;
}

int32_t OffsetAt(const Region& r, base::Instant at) {
  auto fixed = static_cast<int32_t>(std::lround(r.tzOffset * 3600));
  if (r.zone.empty()) return fixed;
  auto offset = ZoneOffsetSeconds(r.zone, std::chrono::floor<std::chrono::seconds>(at));
  return offset ? static_cast<int32_t>(*offset) : fixed;
}

Sun SunOn(const Region& r, int64_t year, int64_t month, int64_t day) {
  SolarParams sp = SolarParamsAt(JulianDay(year, month, day, r.lng));
  return {12 + ClockOffset(r, year, month, day) - r.lng / 15 - sp.equationOfTime / 60, sp.declination};
}

DaySun::DaySun(const Region& r, int64_t year, int64_t month, int64_t day)
    : r_(r),
      jd0_(JulianDay(year, month, day, 0) - 0.5),
      offset_(ClockOffset(r, year, month, day)),
      noon_(At(12 + offset_ - r.lng / 15)) {}

Sun DaySun::At(double hours) const {
  SolarParams sp = SolarParamsAt(jd0_ + (hours - offset_) / 24);
  return {12 + offset_ - r_.lng / 15 - sp.equationOfTime / 60, sp.declination};
}

}  // namespace dormel::timings
