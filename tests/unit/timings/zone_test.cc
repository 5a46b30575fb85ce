#include "timings/zone.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "timings/calc.h"
#include "timings/internal/solar.h"

namespace dormel::timings {
namespace {

using namespace std::chrono;

struct OffsetCase {
  const char* region;
  int y, m, d;
  double hours;         // the civil offset on that date
  bool recent = false;  // Egypt's daylight saving since 2023, newer than Wine 8's zone table
};

// Winter and summer days, the first day of daylight saving and the day before, and dates from
// before Jordan kept +3 all year and from Egypt's earlier years of daylight saving.
const OffsetCase kOffsets[] = {
    {"eg-cairo", 2025, 1, 15, 2},       {"eg-cairo", 2025, 7, 15, 3, true}, {"eg-cairo", 2025, 4, 24, 2},
    {"eg-cairo", 2025, 4, 25, 3, true}, {"eg-cairo", 2025, 11, 15, 2},      {"eg-cairo", 2010, 1, 15, 2},
    {"eg-cairo", 2010, 7, 15, 3},       {"lb-beirut", 2025, 1, 15, 2},      {"lb-beirut", 2025, 7, 15, 3},
    {"lb-beirut", 2025, 3, 29, 2},      {"lb-beirut", 2025, 3, 30, 3},      {"jo-amman", 2025, 1, 15, 3},
    {"jo-amman", 2025, 7, 15, 3},       {"jo-amman", 2021, 1, 15, 2},       {"jo-amman", 2021, 7, 15, 3},
    {"ae-dubai", 2025, 1, 15, 4},       {"ae-dubai", 2025, 7, 15, 4},       {"sa-riyadh", 2025, 7, 15, 3},
    {"kw-kuwait", 2025, 1, 15, 3},      {"om-muscat", 2025, 7, 15, 4},
};

// Wine 8 carries Windows' zone table as it was before Egypt took up daylight saving again.
bool skipped(const OffsetCase& c) {
#ifdef _WIN32
  return c.recent && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  (void)c;
  return false;
#endif
}

TEST(ClockOffset, FollowsTheZoneRulesOnTheDate) {
  for (const auto& c : kOffsets) {
    if (skipped(c)) continue;
    Region r = *RegionByID(c.region);
    EXPECT_EQ(ClockOffset(r, c.y, c.m, c.d), c.hours) << c.region << " " << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(ClockOffset, TimesAreOnTheCivilClock) {
  for (const auto& c : kOffsets) {
    if (skipped(c)) continue;
    Region zoned = *RegionByID(c.region);
    Region fixed = zoned;
    fixed.zone.clear();
    fixed.tzOffset = c.hours;
    EXPECT_EQ(CalculateDay(zoned, c.y, c.m, c.d), CalculateDay(fixed, c.y, c.m, c.d))
        << c.region << " " << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(ZoneOffsetSeconds, KnownAndUnknownZones) {
  sys_seconds summer = sys_days{2025y / July / 15} + 12h;
  EXPECT_EQ(ZoneOffsetSeconds("Asia/Beirut", summer), 3 * 3600);
  EXPECT_EQ(ZoneOffsetSeconds("Nowhere/Atlantis", summer), std::nullopt);
  Region lost = *RegionByID("lb-beirut");
  lost.zone = "Nowhere/Atlantis";
  EXPECT_EQ(ClockOffset(lost, 2025, 1, 15), lost.tzOffset);
}

}  // namespace
}  // namespace dormel::timings
