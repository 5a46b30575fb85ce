#pragma once

// The sun for the calculation, the practice and the fit: its declination and the equation of
// time from the Julian day, hour angles, the region's clock, and the sun taken at any moment of a
// day.

#include <cstdint>

#include "timings/model.h"

namespace dormel::timings {

inline constexpr double kRad = 0.017453292519943295;
// The altitude of the sun's centre at sunrise and sunset over a sea-level horizon, in degrees.
inline constexpr double kSunriseAltitude = -0.833;

struct SolarParams {
  double declination;     // degrees
  double equationOfTime;  // minutes
};

double JulianDay(int64_t year, int64_t month, int64_t day, double lng);
SolarParams SolarParamsAt(double jd);

// The terms of an hour angle that do not depend on the altitude, for trying many altitudes on a
// day.
struct HourAngleTerms {
  double sinProduct;  // sin(declination) * sin(latitude)
  double cosProduct;  // cos(declination) * cos(latitude)
};
HourAngleTerms HourAngleTermsFor(double lat, double decl);
// Hours from the transit to the sun's passing an altitude, given the altitude's sine; -1 when the
// sun does not reach it.
double HourAngleAt(const HourAngleTerms& terms, double sinAltitude);
double HourAngle(double lat, double decl, double altitude);
double AsrHourAngle(double lat, double decl, double shadow);

// Hours on the clock to the nearest whole minute of the day; -1 for a negative time.
int64_t ToMinutes(double hours);
// Isha where the sun never gets down to Isha's angle: this long after Maghrib.
inline constexpr int64_t kIshaFallbackMinutes = 90;
inline int64_t IshaFallback(int64_t maghrib) { return maghrib + kIshaFallbackMinutes; }

// The region's clock offset from UTC in hours on the date, taken at about noon.
double ClockOffset(const Region& region, int64_t year, int64_t month, int64_t day);

// The sun on a date: solar noon on the region's clock (hours) and the declination (degrees).
struct Sun {
  double noon;
  double declination;
};
Sun SunOn(const Region& region, int64_t year, int64_t month, int64_t day);

// The sun on one date of the region's clock, taken at any moment of it.
class DaySun {
 public:
  DaySun(const Region& r, int64_t year, int64_t month, int64_t day);

  // Hours on the region's clock of the sun's transit, refined at that moment.
  double Transit() const { return At(noon_.noon).noon; }
  // Hours of the sun's passing an altitude before (side -1) or after (side 1) its transit; a
  // negative result when it does not reach it. The declination is taken at that moment.
  double Altitude(double altitude, int side) const {
    return Refine(side, [&](double decl) { return HourAngle(r_.lat, decl, altitude); });
  }
  // The sun at the moment it passes an altitude, for hour angles at other altitudes near it.
  Sun SunAt(double altitude, int side) const {
    double h = HourAngle(r_.lat, noon_.declination, altitude);
    return h < 0 ? noon_ : At(noon_.noon + side * h);
  }
  // Hours of Asr, when a stick's shadow is its noon shadow plus its length.
  double Asr() const {
    return Refine(1, [&](double decl) { return AsrHourAngle(r_.lat, decl, 1); });
  }

 private:
  Sun At(double hours) const;
  template <class HourAngle>
  double Refine(int side, HourAngle hourAngle) const {
    double h = hourAngle(noon_.declination);
    if (h < 0) return -1;
    Sun sun = At(noon_.noon + side * h);
    h = hourAngle(sun.declination);
    return h < 0 ? -1 : sun.noon + side * h;
  }

  const Region& r_;
  double jd0_;
  double offset_;
  Sun noon_;
};

}  // namespace dormel::timings
