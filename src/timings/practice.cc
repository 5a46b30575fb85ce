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

constexpr Rounding kUp = Rounding::Up;
constexpr Rounding kDown = Rounding::Down;

// Precaution as the Gulf's calendars keep it: a prayer's time is never given before it has come,
// nor sunrise, the end of Fajr's time, after.
constexpr std::array<TimeRule, 6> kPrecaution = {{{0, kUp}, {0, kDown}, {0, kUp}, {0, kUp}, {0, kUp}, {0, kUp}}};

// The catalogue's plain rules: Dhuhr two minutes after the transit, times to the nearest minute.
constexpr std::array<TimeRule, 6> kPlain = {{{}, {}, {2}, {}, {}, {}}};

constexpr std::array<TimeRule, 6> Precaution(double dhuhr, double asr = 0, double maghrib = 0, double sunrise = 0) {
  auto rules = kPrecaution;
  rules[Index(DayTime::Sunrise)].minutes = sunrise;
  rules[Index(DayTime::Dhuhr)].minutes = dhuhr;
  rules[Index(DayTime::Asr)].minutes = asr;
  rules[Index(DayTime::Maghrib)].minutes = maghrib;
  return rules;
}

struct Row {
  std::array<std::string_view, 3> regions;
  Practice practice;
};

// Each authority's practice. Angles of 0 keep the catalogue's. A town of the authority's country
// takes its city's practice at the town's own place (PracticeOf).
const std::array<Row, 8> kPractices = {{
    {{"ae-dubai", "ae-abudhabi", "ae-sharjah"},
     {"UAE Awqaf", 18.2, 18.2, 0, 0, 0, Precaution(2, 0, 3, -3),
      "fajr and isha at 18.2\u00b0 (the UAE's General Authority of Islamic Affairs and Endowments); sunrise 3 min "
      "earlier and maghrib 3 min later than the sun, dhuhr 2 min after its transit, as its published calendars "
      "show"}},
    {{"sa-riyadh", "sa-jeddah"},
     {"Umm al-Qura", 18.5, 0, 90, 120, 0, Precaution(0),
      "the Umm al-Qura calendar: fajr at 18.5\u00b0, isha 90 min after maghrib and 120 min in Ramadan, dhuhr at "
      "the sun's transit, times rounded up and sunrise down; each city at its own coordinates over a sea-level "
      "horizon (the Ministry of Islamic Affairs has mosques of the Al-Baha highlands delay maghrib 3 min past "
      "the calendar, Malayalam News Daily, malayalamnewsdaily.com/node/774016)"}},
    {{"qa-doha"},
     {"Qatar Calendar House", 18, 0, 90, 90, 0, Precaution(0, 0, 2),
      "Qatar's Calendar House: fajr at 18\u00b0, isha 90 min after maghrib all year, dhuhr at the sun's transit, "
      "maghrib 2 min after sunset; the Ministry of Awqaf's Qatari calendar book is set on Doha's meridian (Qatar "
      "News Agency, qatarpress.qa, 2023-07-08)"}},
    {{"bh-manama"},
     {"Bahraini calendar", 0, 18, 0, 0, 0, kPlain,
      "the Bahraini calendar of the Supreme Council for Islamic Affairs (1443 AH on, after the Zubarah and Bahrain "
      "calendar): isha when the sun is 18\u00b0 below the horizon (the Council chairman's announcement of the "
      "1443 AH calendar, filipino.starvisionnews.com/?p=20895); otherwise the catalogue's plain rules"}},
    {{"kw-kuwait"},
     {"Kuwait Awqaf", 0, 0, 0, 0, 0, Precaution(0),
      "Kuwait's calendar: the catalogue's angles (fajr 18\u00b0, isha 17.5\u00b0), dhuhr at the sun's transit"}},
    {{"om-muscat"},
     {"Oman Awqaf", 0, 0, 0, 0, 0, Precaution(5, 5, 5),
      "Oman's Ministry of Endowments and Religious Affairs: the catalogue's angles, dhuhr 5 min after the sun's "
      "transit, asr and maghrib 5 min after the sun"}},
    {{"eg-cairo"},
     {"Egyptian Survey Authority", 0, 0, 0, 0, 0, Precaution(0),
      "the Egyptian General Authority of Survey: fajr at 19.5\u00b0 and isha at 17.5\u00b0, dhuhr at the sun's "
      "transit, on the civil clock with summer time; a table for each city from its own longitude and latitude "
      "(\"Eid al-Fitr and Its Prayer Time\", Bibliotheca Alexandrina, bibalex.org/psc, 2017)"}},
    {{"jo-amman"},
     {"Jordan Awqaf", 0, 0, 0, 0, 1200, Precaution(0),
      "Jordan's Ministry of Awqaf: the catalogue's angles, dhuhr at the sun's transit, sunrise and maghrib over a "
      "horizon lowered for the place's height, 1,200 m in Amman"}},
}};

const Practice* PracticeFor(std::string_view id) {
  if (id.empty()) return nullptr;
  for (const Row& row : kPractices) {
    if (std::find(row.regions.begin(), row.regions.end(), id) != row.regions.end()) return &row.practice;
  }
  return nullptr;
}

}  // namespace

double FajrAngleOf(const Region& region, const Practice& p) { return p.fajrAngle > 0 ? p.fajrAngle : region.fajrAngle; }
double IshaAngleOf(const Region& region, const Practice& p) { return p.ishaAngle > 0 ? p.ishaAngle : region.ishaAngle; }
int64_t IshaMinutesOf(const Region& region, const Practice& p) {
  return p.ishaMinutes >= 1 ? p.ishaMinutes : p.ishaAngle > 0 ? 0 : region.ishaMinutes;
}

RoundedTime Rounded(double hours, const TimeRule& rule) {
  if (hours < 0) return {-1, false};
  double m = hours * 60 + rule.minutes;
  if (m < 0) return {-1, false};
  double whole = rule.round == kUp ? std::ceil(m) : rule.round == kDown ? std::floor(m) : std::round(m);
  // Where the rounding would give the next minute: at the whole minute itself when rounding up, half
  // past when rounding to the nearest, the next whole minute when rounding down.
  double step = rule.round == kUp ? whole : rule.round == kDown ? whole + 1 : whole + 0.5;
  auto minutes = static_cast<int64_t>(whole);
  return {minutes >= 1440 ? minutes - 1440 : minutes, step - m < kRoundingDoubt};
}

int64_t WholeMinutes(double hours, const TimeRule& rule) { return Rounded(hours, rule).minutes; }

Practice PracticeOf(const Region& region) {
  if (const Practice* p = PracticeFor(region.id)) return *p;
  if (const Practice* p = PracticeFor(region.authorityOf)) {
    Practice practice = *p;
    // A horizon lowered for the city's height is lowered for each town's own; a town of unknown
    // height keeps the sea-level horizon rather than the city's.
    if (practice.elevation > 0) practice.elevation = region.elevation.value_or(0);
    return practice;
  }
  Practice plain;
  plain.rules = kPlain;
  return plain;
}

std::string PracticeNote(const Practice& practice) {
  if (practice.authority.empty()) return kCalculatedNote;
  return fmt::format("{}, {} practice", kCalculatedNote, practice.authority);
}

CalculatedDay PracticeDay(const Region& region, const Practice& p, int64_t year, int64_t month, int64_t day) {
  double fajrAngle = FajrAngleOf(region, p);
  double ishaAngle = IshaAngleOf(region, p);
  int64_t ishaMinutes = IshaMinutesOf(region, p);
  if (p.ramadanIshaMinutes >= 1 && ishaMinutes >= 1 && IsRamadan(year, month, day)) ishaMinutes = p.ramadanIshaMinutes;
  double horizon = kSunriseAltitude - 0.0347 * std::sqrt(std::max(p.elevation, 0.0));

  DaySun sun(region, year, month, day);
  CalculatedDay out;
  auto set = [&out, &p](DayTime time, double hours) {
    RoundedTime r = Rounded(hours, p.Rule(time));
    out.times[time] = r.minutes;
    out.laterBy[time] = r.doubtful ? 1 : 0;
  };
  set(DayTime::Fajr, sun.Altitude(-fajrAngle, -1));
  set(DayTime::Sunrise, sun.Altitude(horizon, -1));
  set(DayTime::Dhuhr, sun.Transit());
  set(DayTime::Asr, sun.Asr());
  set(DayTime::Maghrib, sun.Altitude(horizon, 1));
  DayTimes& t = out.times;
  if (t.fajr < 0 || t.sunrise < 0 || t.dhuhr < 0 || t.asr < 0 || t.maghrib < 0) return {kInvalidDay, {}};
  if (ishaMinutes >= 1) {
    t.isha = t.maghrib + ishaMinutes;
    out.laterBy.isha = out.laterBy.maghrib;
  } else {
    set(DayTime::Isha, sun.Altitude(-ishaAngle, 1));
    if (t.isha < 0) {
      t.isha = IshaFallback(t.maghrib);
      out.laterBy.isha = out.laterBy.maghrib;
    }
  }
  return out;
}

DayTimes PracticeDate(const Region& region, const Practice& p, int64_t year, int64_t month, int64_t day) {
  return PracticeDay(region, p, year, month, day).times;
}

MonthTable PracticeMonth(const Region& region, int64_t year, int64_t month) {
  Practice practice = PracticeOf(region);
  MonthTable table;
  table.region = region.id;
  table.year = year;
  table.month = month;
  table.source = kCalculated;
  table.sourceNote = PracticeNote(practice);
  table.uploadedAt = base::Now();
  table.days.emplace();
  if (month < 1 || month > 12) return table;
  for (int day = 1, last = base::DaysInMonth(year, static_cast<int>(month)); day <= last; ++day) {
    table.days->emplace_hint(table.days->end(), day, PracticeDate(region, practice, year, month, day));
  }
  return table;
}

}  // namespace dormel::timings
