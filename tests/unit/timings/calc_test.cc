/*
 * Checks the plain astronomical calculation from solar position and hour angle up to one day's six
 * times and a whole month. Expected times are minutes after local midnight, so 753 means 12:33.
 * Dubai on 1 March 2025 recurs, which ties the single day, the zone handling and the month table
 * to the same numbers.
 */
#include "timings/calc.h"

#include <gtest/gtest.h>

#include "timings/internal/solar.h"

namespace dormel::timings {
namespace {

Region Custom(double lat, double lng, double tz, double fajr, double isha) {
  return Region{"test", "Test", "Test", lat, lng, tz, fajr, isha, 0, ""};
}

struct DayCase {
  Region region;
  int y, m, d;
  DayTimes want;
};

TEST(Calculate, KnownDays) {
  DayCase cases[] = {
      {*RegionByID("ae-dubai"), 2025, 3, 1, {325, 402, 753, 952, 1101, 1178}},
      {*RegionByID("sa-riyadh"), 2025, 6, 21, {213, 305, 717, 916, 1125, 1215}},
      {*RegionByID("lb-beirut"), 2025, 1, 15, {315, 403, 709, 873, 1012, 1100}},  // on UTC+2 in winter
      {Custom(60, 25, 3, 18, 18), 2025, 6, 21, kInvalidDay},
  };
  for (const auto& c : cases) {
    base::Time noonUtc{std::chrono::sys_days{std::chrono::year{c.y} / c.m / c.d} + std::chrono::hours{12}, 0};
    EXPECT_EQ(Calculate(c.region, noonUtc), c.want) << c.region.id << " " << c.m << "/" << c.d;
  }
  // At 50 degrees north the midsummer sun sinks only about 16.6 degrees below the horizon, so
  // Isha's 18 is out of reach while Fajr's 15 is not. Isha then falls back to 90 minutes after
  // Maghrib: 1301 + 90 = 1391.
  DayTimes high = CalculateDay(Custom(50, 8, 2, 15, 18), 2025, 6, 21);
  EXPECT_EQ(high.maghrib, 1301);
  EXPECT_EQ(high.isha, 1391);
}

TEST(Calculate, IntermediateValues) {
  Region dubai = *RegionByID("ae-dubai");
  auto sp = SolarParamsAt(JulianDay(2025, 3, 1, dubai.lng));
  EXPECT_NEAR(sp.declination, -7.44, 0.01);
  EXPECT_NEAR(sp.equationOfTime, -12.3, 0.05);
  // By hand: 12 + 4 - 3.685 + 0.205 is about 12.52 hours, or 12:31, two minutes before the Dhuhr
  // that KnownDays expects.
  double noon = 12 + dubai.tzOffset - dubai.lng / 15 - sp.equationOfTime / 60;
  EXPECT_NEAR(noon, 12 + 31.0 / 60, 1.0 / 60);
  EXPECT_EQ(HourAngle(60, 23.4, -18), -1);
}

TEST(Calculate, DateTakenInTheTimesOwnZone) {
  Region dubai = *RegionByID("ae-dubai");
  // 01:30 on 1 March at +04:00 is 21:30 UTC on 28 February.
  base::Time t{
      std::chrono::sys_days{std::chrono::year{2025} / 2 / 28} + std::chrono::hours{21} + std::chrono::minutes{30},
      4 * 3600};
  EXPECT_EQ(Calculate(dubai, t).fajr, 325);
}

TEST(ToMinutes, RoundingAndWrap) {
  // Half a minute rounds up (7.5 gives 8) and 1439.6 wraps to 0, but negative hours give -1 even
  // where rounding would reach 0.
  struct Case {
    double hours;
    int64_t want;
  } cases[] = {{0.125, 8}, {0, 0}, {1439.4 / 60, 1439}, {1439.6 / 60, 0}, {24.5, 30}, {-0.001, -1}, {-5, -1}};
  for (const auto& c : cases) EXPECT_EQ(ToMinutes(c.hours), c.want) << c.hours;
}

TEST(CalculatedMonth, DaysOfTheMonth) {
  Region dubai = *RegionByID("ae-dubai");
  struct Case {
    int64_t y, m;
    size_t days;
  } cases[] = {{2024, 2, 29}, {2025, 2, 28}, {2025, 4, 30}, {2025, 12, 31}, {2025, 13, 0}, {2025, 0, 0}};
  for (const auto& c : cases) {
    MonthTable t = CalculatedMonth(dubai, c.y, c.m);
    // Months 0 and 13 still carry a day map, only an empty one.
    ASSERT_TRUE(t.days);
    EXPECT_EQ(t.days->size(), c.days) << c.m;
    EXPECT_EQ(t.version, 0);
    EXPECT_EQ(t.checksum, "");
    EXPECT_EQ(t.source, "calculated");
    EXPECT_EQ(t.sourceNote, "astronomical approximation");
    EXPECT_EQ(t.region, "ae-dubai");
    EXPECT_FALSE(t.uploadedAt.IsZero());
  }
  MonthTable march = CalculatedMonth(dubai, 2025, 3);
  EXPECT_EQ(march.days->at(1), (DayTimes{325, 402, 753, 952, 1101, 1178}));
}

}  // namespace
}  // namespace dormel::timings
