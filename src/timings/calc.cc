#include "timings/calc.h"

#include "timings/internal/solar.h"

namespace dormel::timings {

namespace {

// The day's times from the sun; the angles and the Isha rule are the region's.
DayTimes timesFor(const Region& r, const Sun& sun) {
  double hf = hourAngle(r.Lat, sun.declination, -r.FajrAngle);
  double hs = hourAngle(r.Lat, sun.declination, kSunriseAltitude);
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
    if (t.Isha == -1) t.Isha = ishaFallback(t.Maghrib);
  }
  return t;
}

}  // namespace

DayTimes CalculateDay(const Region& region, int64_t year, int64_t month, int64_t day) {
  return timesFor(region, sunOn(region, year, month, day));
}

DayTimes Calculate(const Region& region, const base::Time& t) {
  base::Civil c = base::ToCivil(t);
  return CalculateDay(region, c.year, c.month, c.day);
}

MonthTable CalculatedMonth(const Region& region, int64_t year, int64_t month) {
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
      (*table.Days)[day] = CalculateDay(region, year, month, day);
    }
  }
  return table;
}

}  // namespace dormel::timings
