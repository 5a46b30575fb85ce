#include "timings/practice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/zone.h"
#include "timings/calc.h"
#include "timings/hijri.h"

namespace dormel::timings {
namespace {

// How a practice's column stands to the plain calculation's on a day.
using Gap = std::function<int64_t(const DayTimes& practice, const DayTimes& plain)>;

Gap column(int64_t DayTimes::*f) {
  return [f](const DayTimes& p, const DayTimes& c) { return p.*f - c.*f; };
}
Gap afterMaghrib() {
  return [](const DayTimes& p, const DayTimes&) { return p.isha - p.maghrib; };
}
// The plain calculation puts Dhuhr two minutes after the transit.
Gap fromTransit() {
  return [](const DayTimes& p, const DayTimes& c) { return p.dhuhr - (c.dhuhr - 2); };
}

Region city(const char* id) { return *RegionByID(id); }
// A town that is not catalogued, at its own place and height, following the authority of the
// catalogued city of its country.
Region town(const char* authority, const char* name, double lat, double lng, std::optional<double> elevation = {}) {
  Region r = city(authority);
  r.authorityOf = r.id;
  r.id = r.id.substr(0, 3) + name;
  r.name = name;
  r.lat = lat;
  r.lng = lng;
  r.elevation = elevation;
  return r;
}

struct PracticeCase {
  Region region;
  const char* what;
  Gap gap;
  int64_t low, high;  // the gap on every day of the year
};

// What each authority publishes, against the plain calculation, over every day of 2025 and 2026: in
// its catalogued cities, and in towns of its country, which it computes at their own places by the
// same rules.
TEST(Practice, EachRegionKeepsItsAuthoritysRules) {
  const PracticeCase cases[] = {
      {city("ae-dubai"), "sunrise earlier", column(&DayTimes::sunrise), -4, -3},
      {city("ae-abudhabi"), "maghrib later", column(&DayTimes::maghrib), 3, 4},
      {city("ae-sharjah"), "dhuhr", column(&DayTimes::dhuhr), 0, 1},
      {city("ae-dubai"), "asr", column(&DayTimes::asr), 0, 1},
      {city("sa-riyadh"), "dhuhr at the transit", fromTransit(), 0, 1},
      {city("sa-jeddah"), "maghrib", column(&DayTimes::maghrib), 0, 1},
      {city("qa-doha"), "dhuhr at the transit", fromTransit(), 0, 1},
      {city("qa-doha"), "maghrib after sunset", column(&DayTimes::maghrib), 2, 3},
      {city("qa-doha"), "isha after maghrib", afterMaghrib(), 90, 90},
      {city("kw-kuwait"), "dhuhr at the transit", fromTransit(), 0, 1},
      {city("om-muscat"), "dhuhr five after the transit", fromTransit(), 5, 6},
      {city("om-muscat"), "asr later", column(&DayTimes::asr), 5, 6},
      {city("om-muscat"), "maghrib later", column(&DayTimes::maghrib), 5, 6},
      {city("eg-cairo"), "dhuhr at the transit", fromTransit(), 0, 1},
      {city("jo-amman"), "dhuhr at the transit", fromTransit(), 0, 1},
      {city("jo-amman"), "sunrise over a lowered horizon", column(&DayTimes::sunrise), -8, -5},
      {city("jo-amman"), "maghrib over a lowered horizon", column(&DayTimes::maghrib), 5, 8},
      {city("bh-manama"), "fajr", column(&DayTimes::fajr), -1, 1},
      {city("bh-manama"), "dhuhr", column(&DayTimes::dhuhr), -1, 1},
      {city("bh-manama"), "isha at 18 degrees, after the catalogue's 17.5", column(&DayTimes::isha), 1, 4},
      {city("lb-beirut"), "isha", column(&DayTimes::isha), -1, 1},
      {city("lb-beirut"), "dhuhr", column(&DayTimes::dhuhr), -1, 1},
      {city("lb-beirut"), "sunrise", column(&DayTimes::sunrise), -1, 1},
      {town("sa-riyadh", "tabuk", 28.3835, 36.5662), "dhuhr at the transit", fromTransit(), 0, 1},
      // The Umm al-Qura calendar keeps a sea-level horizon in the highlands too.
      {town("sa-riyadh", "abha", 18.2164, 42.5053, 2270), "maghrib", column(&DayTimes::maghrib), 0, 1},
      {town("ae-abudhabi", "alain", 24.2075, 55.7447), "sunrise earlier", column(&DayTimes::sunrise), -4, -3},
      {town("ae-dubai", "fujairah", 25.1288, 56.3265), "maghrib later", column(&DayTimes::maghrib), 3, 4},
      {town("qa-doha", "alkhor", 25.6839, 51.5058), "maghrib after sunset", column(&DayTimes::maghrib), 2, 3},
      {town("kw-kuwait", "jahra", 29.3375, 47.6581), "dhuhr at the transit", fromTransit(), 0, 1},
      {town("bh-manama", "muharraq", 26.2572, 50.6119), "isha at 18 degrees", column(&DayTimes::isha), 1, 4},
      {town("om-muscat", "salalah", 17.0151, 54.0924), "dhuhr five after the transit", fromTransit(), 5, 6},
      {town("om-muscat", "salalah", 17.0151, 54.0924), "maghrib later", column(&DayTimes::maghrib), 5, 6},
      {town("eg-cairo", "aswan", 24.0889, 32.8998), "dhuhr at the transit", fromTransit(), 0, 1},
      // Aqaba is on the sea: its sunrise and maghrib are the sea-level horizon's, not Amman's.
      {town("jo-amman", "aqaba", 29.5267, 35.0078, 0), "sunrise at sea level", column(&DayTimes::sunrise), -1, 0},
      {town("jo-amman", "aqaba", 29.5267, 35.0078, 0), "maghrib at sea level", column(&DayTimes::maghrib), 0, 1},
      {town("jo-amman", "aqaba", 29.5267, 35.0078), "unknown height: maghrib", column(&DayTimes::maghrib), 0, 1},
      {town("jo-amman", "karak", 31.1853, 35.7048, 950), "sunrise, own horizon", column(&DayTimes::sunrise), -7, -4},
      {town("jo-amman", "karak", 31.1853, 35.7048, 950), "maghrib, own horizon", column(&DayTimes::maghrib), 4, 7},
      {town("jo-amman", "irbid", 32.5556, 35.85), "dhuhr at the transit", fromTransit(), 0, 1},
      // Lebanon's times stay the catalogue's plain ones, at any height.
      {town("lb-beirut", "bcharre", 34.2508, 36.0106, 1500), "sunrise", column(&DayTimes::sunrise), -1, 1},
      {town("lb-beirut", "tripoli", 34.4367, 35.8497), "dhuhr", column(&DayTimes::dhuhr), -1, 1},
  };
  for (const auto& c : cases) {
    const Region& region = c.region;
    Practice practice = PracticeOf(region);
    int64_t low = 1440, high = -1440;
    for (int year : {2025, 2026}) {
      for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= base::DaysInMonth(year, m); ++d) {
          int64_t gap = c.gap(PracticeDate(region, practice, year, m, d), CalculateDay(region, year, m, d));
          low = std::min(low, gap), high = std::max(high, gap);
        }
      }
    }
    EXPECT_GE(low, c.low) << region.id << ": " << c.what;
    EXPECT_LE(high, c.high) << region.id << ": " << c.what;
  }
}

// Isha's distance from Maghrib where the authority states it.
TEST(Practice, IshaIsAsFarFromMaghribAsPublished) {
  struct Case {
    const char* region;
    int year, month, day;
    int64_t gap, within;
  } cases[] = {
      {"sa-riyadh", 2026, 2, 17, 90, 0},   // 29 Shaban 1447
      {"sa-riyadh", 2026, 2, 18, 120, 0},  // 1 Ramadan 1447
      {"sa-riyadh", 2026, 3, 19, 120, 0},  // 30 Ramadan 1447
      {"sa-riyadh", 2026, 3, 20, 90, 0},   // 1 Shawwal 1447
      {"sa-riyadh", 2025, 3, 1, 120, 0},   // 1 Ramadan 1446
      {"qa-doha", 2026, 3, 1, 90, 0},      // Doha keeps 90 minutes through Ramadan.
      // The Bahraini calendar of 1443 AH moved Isha by about 14 minutes at the equinoxes and 7 on
      // 9 August (Bahrain Mirror, bahrainmirror.com/en/news/62738): earlier than the 90 minutes after
      // Maghrib that those figures fit.
      {"bh-manama", 2021, 3, 21, 90 - 14, 1},
      {"bh-manama", 2021, 9, 22, 90 - 14, 1},
      {"bh-manama", 2021, 8, 9, 90 - 7, 1},
  };
  for (const auto& c : cases) {
    Region region = city(c.region);
    DayTimes t = PracticeDate(region, PracticeOf(region), c.year, c.month, c.day);
    EXPECT_NEAR(static_cast<double>(t.isha - t.maghrib), static_cast<double>(c.gap), static_cast<double>(c.within))
        << c.region << " " << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Practice, NotesNameTheAuthority) {
  struct Case {
    Region region;
    const char* note;
  } cases[] = {
      {city("ae-sharjah"), "astronomical approximation, UAE Awqaf practice"},
      {city("sa-jeddah"), "astronomical approximation, Umm al-Qura practice"},
      {city("qa-doha"), "astronomical approximation, Qatar Calendar House practice"},
      {city("bh-manama"), "astronomical approximation, Bahraini calendar practice"},
      {town("kw-kuwait", "jahra", 29.3375, 47.6581), "astronomical approximation, Kuwait Awqaf practice"},
      {city("lb-beirut"), "astronomical approximation"},
      {town("lb-beirut", "tripoli", 34.4367, 35.8497), "astronomical approximation"},
  };
  for (const auto& c : cases) {
    const Region& region = c.region;
    EXPECT_EQ(PracticeNote(PracticeOf(region)), c.note);
    MonthTable month = PracticeMonth(region, 2026, 2);
    EXPECT_EQ(month.sourceNote, c.note);
    EXPECT_EQ(month.source, kCalculated);
    EXPECT_EQ(month.days->size(), 28u);
    EXPECT_EQ(month.checksum, "");
  }
  EXPECT_TRUE(PracticeMonth(*RegionByID("qa-doha"), 2026, 13).days->empty());
}

TEST(Practice, MissingRulesFallBackToTheCatalogues) {
  Region kuwait = *RegionByID("kw-kuwait");
  Practice bare;
  bare.authority = "somebody";  // no angles, no interval: the catalogue's 18 and 17.5 degrees
  Practice angles = bare;
  angles.fajrAngle = 18;
  angles.ishaAngle = 17.5;
  for (int d = 1; d <= 31; ++d) {
    DayTimes t = PracticeDate(kuwait, bare, 2026, 1, d);
    EXPECT_NE(t, kInvalidDay);
    EXPECT_EQ(t, PracticeDate(kuwait, angles, 2026, 1, d));
  }
  // Riyadh's catalogue counts Isha from Maghrib, and so does a practice that names no rule.
  Region riyadh = *RegionByID("sa-riyadh");
  DayTimes t = PracticeDate(riyadh, bare, 2026, 6, 1);
  EXPECT_EQ(t.isha - t.maghrib, 90);
}

bool underWine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

TEST(Practice, TheClockKeepsSummerTime) {
  struct Case {
    const char* region;
    int month, day;  // of 2026, the first day on the new clock
    int64_t moved;
  } cases[] = {
      {"eg-cairo", 4, 24, 60},     // the last Friday of April
      {"eg-cairo", 10, 30, -60},   // after the last Thursday of October
      {"lb-beirut", 3, 29, 60},    // the last Sunday of March
      {"lb-beirut", 10, 25, -60},  // the last Sunday of October
  };
  for (const auto& c : cases) {
    // Wine 8 carries Windows' zone table as it was before Egypt took up summer time again.
    if (underWine() && std::string_view(c.region) == "eg-cairo") continue;
    Region region = *RegionByID(c.region);
    Practice practice = PracticeOf(region);
    DayTimes before = PracticeDate(region, practice, 2026, c.month, c.day - 1);
    DayTimes after = PracticeDate(region, practice, 2026, c.month, c.day);
    EXPECT_NEAR(static_cast<double>(after.dhuhr - before.dhuhr), static_cast<double>(c.moved), 1) << c.region;
  }
}

}  // namespace
}  // namespace dormel::timings

namespace dormel::timings {
namespace {

// A time is doubtful exactly where a sum a quarter of a minute later would publish the next
// minute: the window of such a time lasts a minute longer, for the authority's figure may be it.
TEST(Practice, ATimeNearTheNextMinuteMayBePublishedThere) {
  for (const char* id : {"sa-riyadh", "ae-dubai", "qa-doha", "eg-cairo", "lb-beirut"}) {
    Region region = *RegionByID(id);
    Practice practice = PracticeOf(region);
    Practice later = practice;
    for (TimeRule& rule : later.rules) rule.minutes += kRoundingDoubt;
    int64_t days = 0, doubtful = 0;
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= base::DaysInMonth(2026, m); ++d) {
        CalculatedDay day = PracticeDay(region, practice, 2026, m, d);
        DayTimes shifted = PracticeDate(region, later, 2026, m, d);
        EXPECT_EQ(day.times, PracticeDate(region, practice, 2026, m, d));
        for (DayTime t : kPrayers) {
          EXPECT_EQ(day.laterBy[t], shifted[t] - day.times[t]) << id << " " << Name(t) << " 2026-" << m << "-" << d;
          doubtful += day.laterBy[t];
        }
        ++days;
      }
    }
    // About a quarter of the times lie that near the next minute.
    EXPECT_GT(doubtful, days * 5 / 6) << id;
    EXPECT_LT(doubtful, days * 5 * 2 / 5) << id;
  }
}

}  // namespace
}  // namespace dormel::timings
