#include "base/time.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/zone.h"

namespace dormel::base {
namespace {

using namespace std::chrono;

Instant Utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int64_t ns = 0) {
  return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss} + Nanos{ns};
}

TEST(RFC3339, FormatsFractionAndOffset) {
  struct Case {
    Time t;
    std::string want;
  } cases[] = {
      {Time{Utc(2024, 5, 1, 5, 15, 2, 500'000'000), 4 * 3600}, "2024-05-01T09:15:02.5+04:00"},
      {Time{Utc(2024, 5, 1, 5, 15, 2), 0}, "2024-05-01T05:15:02Z"},
      {Time{Utc(2024, 5, 1, 5, 15, 2, 123456789), -(5 * 3600 + 30 * 60)}, "2024-04-30T23:45:02.123456789-05:30"},
      {Time{Utc(2024, 5, 1, 5, 15, 2, 120'000'000), 3600}, "2024-05-01T06:15:02.12+01:00"},
      {Time{}, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRFC3339(c.t), c.want);
    auto back = ParseRFC3339(c.want);
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(back->utc, c.t.utc) << c.want;
    EXPECT_EQ(back->offset, c.t.offset) << c.want;
  }
}

TEST(RFC3339, RefusesMalformed) {
  for (const char* bad : {"", "2024-05-01", "2024-05-01T09:15:02", "2024-13-01T00:00:00Z", "2024-02-30T00:00:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T09:15:02.Z", "2024-05-01T09:15:02+0400",
                          "2024-05-01T09:15:02Zjunk", "24-05-01T09:15:02Z", "9999-05-01T09:15:02Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(Civil, FieldsOnOwnClock) {
  Time t{Utc(2025, 2, 28, 21, 30), 4 * 3600};  // 01:30 on 1 March at +04:00
  Civil c = ToCivil(t);
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 1);
  EXPECT_EQ(c.minute, 30);
  EXPECT_EQ(c.weekday, 6);  // Saturday
}

TEST(Calendar, DaysInMonth) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2025, 4), 30);
  EXPECT_EQ(DaysInMonth(2025, 12), 31);
}

// Local-zone arithmetic follows whatever zone the machine runs in; these hold in every zone.
TEST(LocalTime, RoundTripsAndCarries) {
  Time t = LocalTime(2025, 3, 1, 14, 5, 10, 250'000'000);
  Civil c = ToCivil(t);
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 14);
  EXPECT_EQ(c.minute, 5);
  EXPECT_EQ(c.second, 10);
  EXPECT_EQ(c.nanos, 250'000'000);
  EXPECT_EQ(t.offset, LocalOffsetAt(t.utc));

  Civil carried = ToCivil(LocalTime(2024, 2, 30, 12));
  EXPECT_EQ(carried.month, 3);
  EXPECT_EQ(carried.day, 1);
  Civil wrapped = ToCivil(LocalTime(2024, 13, 1, 12));
  EXPECT_EQ(wrapped.year, 2025);
  EXPECT_EQ(wrapped.month, 1);
  Civil back = ToCivil(LocalTime(2025, 1, 0, 12));
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.day, 31);
}

TEST(LocalTime, MidnightAndDayArithmetic) {
  Time t = LocalTime(2024, 12, 31, 23, 58, 30);
  Civil midnight = ToCivil(LocalMidnight(t));
  EXPECT_EQ(midnight.day, 31);
  EXPECT_EQ(midnight.hour, 0);
  EXPECT_EQ(midnight.minute, 0);
  Civil next = ToCivil(AddDays(t, 1));
  EXPECT_EQ(next.year, 2025);
  EXPECT_EQ(next.month, 1);
  EXPECT_EQ(next.day, 1);
  EXPECT_EQ(next.hour, 23);
  EXPECT_EQ(ToCivil(AddDays(LocalTime(2025, 3, 1, 9), -1)).day, 28);
  EXPECT_EQ(ToCivil(LocalTime(2024, 5, 3)).weekday, 5);  // a Friday
}

#ifndef _WIN32
// The POSIX build reads the zone from TZ; check offsets and a daylight-saving change.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) { zone_.emplace(tz); }
  std::optional<testing::ZoneGuard> zone_;
};

TEST_F(ZoneTest, FixedOffsetZone) {
  SetZone("Asia/Dubai");
  Time t = LocalTime(2025, 3, 1, 1, 30);
  EXPECT_EQ(t.offset, 4 * 3600);
  EXPECT_EQ(FormatRFC3339(t), "2025-03-01T01:30:00+04:00");
  EXPECT_EQ(t.utc, Utc(2025, 2, 28, 21, 30));
  EXPECT_EQ(FormatRFC3339(InLocal(Utc(2024, 5, 1, 5, 15, 2, 500'000'000))), "2024-05-01T09:15:02.5+04:00");
}

TEST_F(ZoneTest, DaylightSavingChange) {
  SetZone("Europe/Berlin");
  Time before = LocalTime(2025, 3, 30, 1, 30);
  Time after = LocalTime(2025, 3, 30, 3, 30);
  EXPECT_EQ(before.offset, 3600);
  EXPECT_EQ(after.offset, 7200);
  EXPECT_EQ(after.utc - before.utc, hours{1});
  // Midnight plus elapsed minutes shifts by the change after it.
  Time midnight = LocalMidnight(after);
  EXPECT_EQ(ToCivil(Add(midnight, minutes{4 * 60})).hour, 5);
  EXPECT_EQ(ToCivil(AddDays(after, 1)).hour, 3);
}
#endif

}  // namespace
}  // namespace dormel::base
