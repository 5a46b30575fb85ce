#include "timings/practice.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "timings/calc.h"
#include "timings/hijri.h"
#include "timings/internal/practice.h"
#include "timings/internal/solar.h"

namespace dormel::timings {

namespace {

constexpr Rounding kUp = Rounding::kUp;
constexpr Rounding kDown = Rounding::kDown;

// Precaution as the Gulf's calendars keep it: a prayer's time is never given before it has come,
// nor sunrise, the end of Fajr's time, after.
constexpr std::array<TimeRule, 6> kPrecaution = {{{0, kUp}, {0, kDown}, {0, kUp}, {0, kUp}, {0, kUp}, {0, kUp}}};

constexpr std::array<TimeRule, 6> precaution(double dhuhr, double asr = 0, double maghrib = 0, double sunrise = 0) {
  auto rules = kPrecaution;
  rules[1].Minutes = sunrise;
  rules[2].Minutes = dhuhr;
  rules[3].Minutes = asr;
  rules[4].Minutes = maghrib;
  return rules;
}

struct Row {
  std::array<std::string_view, 3> regions;
  Practice practice;
};

// Each authority's practice. Angles of 0 keep the catalogue's.
const std::array<Row, 7> kPractices = {{
    {{"ae-dubai", "ae-abudhabi", "ae-sharjah"},
     {"UAE Awqaf", 18.2, 18.2, 0, 0, 0, precaution(2, 0, 3, -3),
      "fajr and isha at 18.2\u00b0 (the UAE's General Authority of Islamic Affairs and Endowments); sunrise 3 min "
      "earlier and maghrib 3 min later than the sun, dhuhr 2 min after its transit, as its published calendars "
      "show"}},
    {{"sa-riyadh", "sa-jeddah"},
     {"Umm al-Qura", 18.5, 0, 90, 120, 0, precaution(0),
      "the Umm al-Qura calendar: fajr at 18.5\u00b0, isha 90 min after maghrib and 120 min in Ramadan, dhuhr at "
      "the sun's transit, times rounded up and sunrise down"}},
    {{"qa-doha"},
     {"Qatar Calendar House", 18, 0, 90, 90, 0, precaution(0, 0, 2),
      "Qatar's Calendar House: fajr at 18\u00b0, isha 90 min after maghrib all year, dhuhr at the sun's transit, "
      "maghrib 2 min after sunset"}},
    {{"kw-kuwait"},
     {"Kuwait Awqaf", 0, 0, 0, 0, 0, precaution(0),
      "Kuwait's calendar: the catalogue's angles (fajr 18\u00b0, isha 17.5\u00b0), dhuhr at the sun's transit"}},
    {{"om-muscat"},
     {"Oman Awqaf", 0, 0, 0, 0, 0, precaution(5, 5, 5),
      "Oman's Ministry of Endowments and Religious Affairs: the catalogue's angles, dhuhr 5 min after the sun's "
      "transit, asr and maghrib 5 min after the sun"}},
    {{"eg-cairo"},
     {"Egyptian Survey Authority", 0, 0, 0, 0, 0, precaution(0),
      "the Egyptian General Authority of Survey: fajr at 19.5\u00b0 and isha at 17.5\u00b0, dhuhr at the sun's "
      "transit, on the civil clock with summer time"}},
    {{"jo-amman"},
     {"Jordan Awqaf", 0, 0, 0, 0, 1200, precaution(0),
      "Jordan's Ministry of Awqaf: the catalogue's angles, dhuhr at the sun's transit, sunrise and maghrib over a "
      "horizon lowered for a height of 1,200 m"}},
}};

const Practice* practiceFor(std::string_view id) {
  if (id.empty()) return nullptr;
  for (const Row& row : kPractices) {
    if (std::find(row.regions.begin(), row.regions.end(), id) != row.regions.end()) return &row.practice;
  }
  return nullptr;
}

}  // namespace

double FajrAngleOf(const Region& region, const Practice& p) { return p.FajrAngle > 0 ? p.FajrAngle : region.FajrAngle; }
double IshaAngleOf(const Region& region, const Practice& p) { return p.IshaAngle > 0 ? p.IshaAngle : region.IshaAngle; }
int64_t IshaMinutesOf(const Region& region, const Practice& p) {
  return p.IshaMinutes >= 1 ? p.IshaMinutes : p.IshaAngle > 0 ? 0 : region.IshaMinutes;
}

int64_t WholeMinutes(double hours, const TimeRule& rule) {
  if (hours < 0) return -1;
  double m = hours * 60 + rule.Minutes;
  if (m < 0) return -1;
  auto whole = static_cast<int64_t>(rule.Round == kUp     ? std::ceil(m)
                                    : rule.Round == kDown ? std::floor(m)
                                                          : std::round(m));
  return whole >= 1440 ? whole - 1440 : whole;
}

Practice PracticeOf(const Region& region) {
  if (const Practice* p = practiceFor(region.ID)) return *p;
  // The catalogue's plain rules: Dhuhr two minutes after the transit, times to the nearest minute.
  Practice plain;
  plain.Rules[2].Minutes = 2;
  return plain;
}

std::string PracticeNote(const Practice& practice) {
  if (practice.Authority.empty()) return kCalculatedNote;
  return fmt::format("{}, {} practice", kCalculatedNote, practice.Authority);
}

DayTimes PracticeDate(const Region& region, const Practice& p, int64_t year, int64_t month, int64_t day) {
  double fajrAngle = FajrAngleOf(region, p);
  double ishaAngle = IshaAngleOf(region, p);
  int64_t ishaMinutes = IshaMinutesOf(region, p);
  if (p.RamadanIshaMinutes >= 1 && ishaMinutes >= 1 && IsRamadan(year, month, day)) ishaMinutes = p.RamadanIshaMinutes;
  double horizon = kSunriseAltitude - 0.0347 * std::sqrt(std::max(p.Elevation, 0.0));

  DaySun sun(region, year, month, day);
  DayTimes t;
  t.Fajr = WholeMinutes(sun.Altitude(-fajrAngle, -1), p.Rules[0]);
  t.Sunrise = WholeMinutes(sun.Altitude(horizon, -1), p.Rules[1]);
  t.Dhuhr = WholeMinutes(sun.Transit(), p.Rules[2]);
  t.Asr = WholeMinutes(sun.Asr(), p.Rules[3]);
  t.Maghrib = WholeMinutes(sun.Altitude(horizon, 1), p.Rules[4]);
  if (t.Fajr < 0 || t.Sunrise < 0 || t.Dhuhr < 0 || t.Asr < 0 || t.Maghrib < 0) return kInvalidDay;
  if (ishaMinutes >= 1) {
    t.Isha = t.Maghrib + ishaMinutes;
  } else {
    t.Isha = WholeMinutes(sun.Altitude(-ishaAngle, 1), p.Rules[5]);
    if (t.Isha < 0) t.Isha = ishaFallback(t.Maghrib);
  }
  return t;
}

MonthTable PracticeMonth(const Region& region, int64_t year, int64_t month) {
  Practice practice = PracticeOf(region);
  MonthTable table;
  table.Region = region.ID;
  table.Year = year;
  table.Month = month;
  table.Source = kCalculated;
  table.SourceNote = PracticeNote(practice);
  table.UploadedAt = base::Now();
  table.Days.emplace();
  if (month < 1 || month > 12) return table;
  for (int day = 1, last = base::DaysInMonth(year, static_cast<int>(month)); day <= last; ++day) {
    table.Days->emplace_hint(table.Days->end(), day, PracticeDate(region, practice, year, month, day));
  }
  return table;
}

}  // namespace dormel::timings
