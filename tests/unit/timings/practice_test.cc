#include "timings/practice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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
// The plain calculation puts Dhuhr two minutes after the transit.
Gap fromTransit() {
  return [](const DayTimes& p, const DayTimes& c) { return p.dhuhr - (c.dhuhr - 2); };
}

struct PracticeCase {
  const char* region;
  const char* what;
  Gap gap;
  int64_t low, high;  // the gap on every day of the year
};

// What each authority publishes, against the plain calculation, over every day of 2025 and 2026.
TEST(Practice, EachRegionKeepsItsAuthoritysRules) {
  const PracticeCase cases[] = {
      {"ae-dubai", "sunrise earlier", column(&DayTimes::sunrise), -4, -3},
      {"ae-abudhabi", "maghrib later", column(&DayTimes::maghrib), 3, 4},
      {"ae-sharjah", "dhuhr", column(&DayTimes::dhuhr), 0, 1},
      {"ae-dubai", "asr", column(&DayTimes::asr), 0, 1},
      {"sa-riyadh", "dhuhr at the transit", fromTransit(), 0, 1},
      {"sa-jeddah", "maghrib", column(&DayTimes::maghrib), 0, 1},
      {"qa-doha", "dhuhr at the transit", fromTransit(), 0, 1},
      {"qa-doha", "maghrib after sunset", column(&DayTimes::maghrib), 2, 3},
      {"qa-doha", "isha after maghrib", [](const DayTimes& p, const DayTimes&) { return p.isha - p.maghrib; }, 90, 90},
      {"kw-kuwait", "dhuhr at the transit", fromTransit(), 0, 1},
      {"om-muscat", "dhuhr five after the transit", fromTransit(), 5, 6},
      {"om-muscat", "asr later", column(&DayTimes::asr), 5, 6},
      {"om-muscat", "maghrib later", column(&DayTimes::maghrib), 5, 6},
      {"eg-cairo", "dhuhr at the transit", fromTransit(), 0, 1},
      {"jo-amman", "dhuhr at the transit", fromTransit(), 0, 1},
      {"jo-amman", "sunrise over a lowered horizon", column(&DayTimes::sunrise), -8, -5},
      {"jo-amman", "maghrib over a lowered horizon", column(&DayTimes::maghrib), 5, 8},
      {"bh-manama", "fajr", column(&DayTimes::fajr), -1, 1},
      {"bh-manama", "dhuhr", column(&DayTimes::dhuhr), -1, 1},
      {"lb-beirut", "isha", column(&DayTimes::isha), -1, 1},
      {"lb-beirut", "dhuhr", column(&DayTimes::dhuhr), -1, 1},
      {"lb-beirut", "sunrise", column(&DayTimes::sunrise), -1, 1},
  };
  for (const auto& c : cases) {
    Region region = *RegionByID(c.region);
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
    EXPECT_GE(low, c.low) << c.region << ": " << c.what;
    EXPECT_LE(high, c.high) << c.region << ": " << c.what;
  }
}

TEST(Practice, UmmAlQuraIshaIsTwoHoursAfterMaghribInRamadan) {
  Region riyadh = *RegionByID("sa-riyadh");
  Practice practice = PracticeOf(riyadh);
  struct Case {
    int year, month, day;
    int64_t gap;
  } cases[] = {
      {2026, 2, 17, 90},   // 29 Shaban 1447
      {2026, 2, 18, 120},  // 1 Ramadan 1447
      {2026, 3, 19, 120},  // 30 Ramadan 1447
      {2026, 3, 20, 90},   // 1 Shawwal 1447
      {2025, 3, 1, 120},   // 1 Ramadan 1446
  };
  for (const auto& c : cases) {
    DayTimes t = PracticeDate(riyadh, practice, c.year, c.month, c.day);
    EXPECT_EQ(t.isha - t.maghrib, c.gap) << c.year << "-" << c.month << "-" << c.day;
  }
  // Doha keeps 90 minutes through Ramadan.
  Region doha = *RegionByID("qa-doha");
  DayTimes ramadan = PracticeDate(doha, PracticeOf(doha), 2026, 3, 1);
  EXPECT_EQ(ramadan.isha - ramadan.maghrib, 90);
}

TEST(Practice, NotesNameTheAuthority) {
  struct Case {
    const char* region;
    const char* note;
  } cases[] = {
      {"ae-sharjah", "astronomical approximation, UAE Awqaf practice"},
      {"sa-jeddah", "astronomical approximation, Umm al-Qura practice"},
      {"qa-doha", "astronomical approximation, Qatar Calendar House practice"},
      {"bh-manama", "astronomical approximation"},
      {"lb-beirut", "astronomical approximation"},
  };
  for (const auto& c : cases) {
    Region region = *RegionByID(c.region);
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
