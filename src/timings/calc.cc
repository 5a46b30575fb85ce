#include "timings/calc.h"

#include "timings/internal/solar.h"

namespace dormel::timings {

namespace {

// The day's times from the sun; the angles and the Isha rule are the region's.
DayTimes TimesFor(const Region& r, const Sun& sun) {
  double hf = HourAngle(r.lat, sun.declination, -r.fajrAngle);
  double hs = HourAngle(r.lat, sun.declination, kSunriseAltitude);
  double ha = AsrHourAngle(r.lat, sun.declination, 1);
  if (hf < 0 || hs < 0 || ha < 0) return kInvalidDay;
  double noon = sun.noon;
  DayTimes t;
  t.fajr = ToMinutes(noon - hf);
  t.sunrise = ToMinutes(noon - hs);
  t.dhuhr = ToMinutes(noon + 0.03333333333333333);
  t.asr = ToMinutes(noon + ha);
  t.maghrib = ToMinutes(noon + hs);
  if (t.fajr == -1 || t.sunrise == -1 || t.asr == -1 || t.maghrib == -1) return kInvalidDay;
  if (r.ishaMinutes >= 1) {
    t.isha = t.maghrib + r.ishaMinutes;
  } else {
    double hi = HourAngle(r.lat, sun.declination, -r.ishaAngle);
    t.isha = hi < 0 ? -1 : ToMinutes(noon + hi);
    if (t.isha == -1) t.isha = IshaFallback(t.maghrib);
  }
  return t;
}

}  // namespace

DayTimes CalculateDay(const Region& region, int64_t year, int64_t month, int64_t day) {
  return TimesFor(region, SunOn(region, year, month, day));
}

DayTimes Calculate(const Region& region, const base::Time& t) {
  base::Civil c = base::ToCivil(t);
  return CalculateDay(region, c.year, c.month, c.day);
}

MonthTable CalculatedMonth(const Region& region, int64_t year, int64_t month) {
  MonthTable table;
  table.region = region.id;
  table.year = year;
  table.month = month;
  table.source = kCalculated;
  table.sourceNote = kCalculatedNote;
  table.uploadedAt = base::Now();
  table.days.emplace();
  if (month >= 1 && month <= 12) {
    int last = base::DaysInMonth(year, static_cast<int>(month));
    for (int day = 1; day <= last; ++day) {
      (*table.days)[day] = CalculateDay(region, year, month, day);
    }
  }
  return table;
}

}  // namespace dormel::timings
