/*
 * Checks the conversion of Gregorian dates to the Umm al-Qura calendar, which rests on a table
 * with a first and a last day. Hand-picked dates cover both edges and impossible input. Two wider
 * tests compare it with ICU day by day: one reads dates that ICU wrote to a file, the other asks
 * ICU directly and is built only where ICU is available.
 */
#include "timings/hijri.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifdef DORMEL_WITH_ICU
#include "support/umalqura_icu.h"
#endif

namespace dormel::timings {
namespace {

TEST(UmmAlQura, KnownDatesAndTheTablesEdges) {
  struct Case {
    int64_t y, m, d;
    std::optional<HijriDate> want;
  } cases[] = {
      {2026, 2, 18, HijriDate{1447, 9, 1}},                                            // the first day of Ramadan 1447
      {2026, 3, 20, HijriDate{1447, 10, 1}},                                           // Eid al-Fitr
      {2025, 6, 26, HijriDate{1447, 1, 1}},                                            // the new year 1447
      {2026, 12, 16, HijriDate{1448, 7, 7}}, {1882, 11, 12, HijriDate{1300, 1, 1}},    // the first day of the table
      {1882, 11, 11, std::nullopt},          {2174, 11, 25, HijriDate{1600, 12, 30}},  // its last
      {2174, 11, 26, std::nullopt},          {2026, 2, 30, std::nullopt},
      {2026, 13, 1, std::nullopt},           {0, 1, 1, std::nullopt},
  };
  // A date outside the table and one that does not exist, such as 30 February, give the same empty
  // result.
  for (const auto& c : cases) {
    EXPECT_EQ(UmmAlQuraDate(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_TRUE(IsRamadan(2026, 3, 19));
  EXPECT_FALSE(IsRamadan(2026, 3, 20));
  // Outside the table the answer is a plain false, so a caller cannot tell an ordinary day from an
  // unknown one.
  EXPECT_FALSE(IsRamadan(1800, 1, 1));
}

// Every line of a file that ICU wrote ("YYYY-MM-DD year month day"), named by
// DORMEL_UMALQURA_DATES: the Windows build runs this under Wine, where ICU is not at hand.
TEST(UmmAlQura, AgreesWithIcusDates) {
  const char* path = std::getenv("DORMEL_UMALQURA_DATES");
  if (!path || !*path) GTEST_SKIP() << "DORMEL_UMALQURA_DATES names no file of ICU's dates";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lines = 0, wrong = 0;
  while (std::getline(in, line)) {
    int y = 0, m = 0, d = 0, hy = 0, hm = 0, hd = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d %d %d %d", &y, &m, &d, &hy, &hm, &hd), 6) << line;
    ++lines;
    // An empty result counts as different too. The counter rises only on a mismatch, and just the
    // first five are printed, so a shifted table does not flood the log.
    if (UmmAlQuraDate(y, m, d) != HijriDate{hy, hm, hd} && ++wrong <= 5) ADD_FAILURE() << line;
  }
  EXPECT_EQ(wrong, 0);
  // An empty or truncated file would pass the check above; the full span is about 106,000 days.
  EXPECT_GT(lines, 100'000);  // the whole table, 1882 to 2174
}

#ifdef DORMEL_WITH_ICU
TEST(UmmAlQura, AgreesWithIcuOnEveryDayOfTheTable) {
  auto cal = testing::UmmAlQuraCalendar();
  ASSERT_TRUE(cal);
  using namespace std::chrono;
  sys_days first = sys_days{days{testing::IcuMonthStart(*cal, testing::kIcuFirstYear, 1)}};
  // The start of the year after the last one, so the end is exclusive and the loop stops on the
  // table's final day.
  sys_days end = sys_days{days{testing::IcuMonthStart(*cal, testing::kIcuLastYear + 1, 1)}};
  EXPECT_EQ(UmmAlQuraDate(1882, 11, 11), std::nullopt);
  int wrong = 0;
  for (sys_days day = first; day < end; day += days{1}) {
    year_month_day ymd{day};
    testing::IcuDate want = testing::IcuDateOf(*cal, day);
    auto got = UmmAlQuraDate(int{ymd.year()}, unsigned{ymd.month()}, unsigned{ymd.day()});
    if (!got || got->year != want.year || got->month != want.month || got->day != want.day) {
      if (++wrong <= 5) ADD_FAILURE() << "day " << day.time_since_epoch().count();
    }
  }
  EXPECT_EQ(wrong, 0);
  year_month_day last{end - days{1}};
  // The two sides of the upper edge: the last day converts, the next one does not.
  EXPECT_TRUE(UmmAlQuraDate(int{last.year()}, unsigned{last.month()}, unsigned{last.day()}));
  year_month_day after{end};
  EXPECT_FALSE(UmmAlQuraDate(int{after.year()}, unsigned{after.month()}, unsigned{after.day()}));
}
#endif

}  // namespace
}  // namespace dormel::timings
