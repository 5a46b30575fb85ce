#include "ingest/internal/cells.h"

#include <gtest/gtest.h>

#include <string>

namespace dormel::ingest {
namespace {

struct DateCase {
  std::string cell;
  Date want;
  std::string error;  // empty when the cell is accepted
};

TEST(ParseDate, Layouts) {
  const DateCase cases[] = {
      {"2025-03-01", {2025, 3, 1}, ""},
      {"2025-3-1", {2025, 3, 1}, ""},
      {"01/03/2025", {2025, 3, 1}, ""},
      {"1/3/2025", {2025, 3, 1}, ""},
      {"01-03-2025", {2025, 3, 1}, ""},
      {"  2025-03-01\t", {2025, 3, 1}, ""},
      {"01 - 03 - 2025", {2025, 3, 1}, ""},
      {"31/02/2025", {2025, 2, 31}, ""},
      {"+01/+03/02025", {2025, 3, 1}, ""},
      {"2000-01-01", {2000, 1, 1}, ""},
      {"31/12/2200", {2200, 12, 31}, ""},
      {"", {}, "empty date"},
      {" \t ", {}, "empty date"},
      {"\u00a0\u3000", {}, "empty date"},
      {"03.01.2025", {}, "unrecognised date \"03.01.2025\" (use YYYY-MM-DD or DD/MM/YYYY)"},
      {" Saturday ", {}, "unrecognised date \"Saturday\" (use YYYY-MM-DD or DD/MM/YYYY)"},
      {"السبت", {}, "unrecognised date \"السبت\" (use YYYY-MM-DD or DD/MM/YYYY)"},
      {"2025/03/01", {}, "invalid date \"2025/03/01\""},
      {"2025-03-01 00:00:00", {}, "invalid date \"2025-03-01 00:00:00\""},
      {"2025-03", {}, "invalid date \"2025-03\""},
      {"01/03", {}, "invalid date \"01/03\""},
      {"2025-03-01-2", {}, "invalid date \"2025-03-01-2\""},
      {"1999-12-31", {}, "invalid date \"1999-12-31\""},
      {"01/01/2201", {}, "invalid date \"01/01/2201\""},
      {"2025 -03-01", {}, "invalid date \"2025 -03-01\""},
      {"2025-13-01", {}, "invalid date \"2025-13-01\""},
      {"2025-00-10", {}, "invalid date \"2025-00-10\""},
      {"32/03/2025", {}, "invalid date \"32/03/2025\""},
      {"0/03/2025", {}, "invalid date \"0/03/2025\""},
      {"1/3/2025/", {}, "invalid date \"1/3/2025/\""},
      {"١/٣/٢٠٢٥", {}, "invalid date \"١/٣/٢٠٢٥\""},
      {"1 /3/20 25", {}, "invalid date \"1 /3/20 25\""},
      {"\"1\"/3/2025", {}, "invalid date \"\\\"1\\\"/3/2025\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    auto got = ParseDate(c.cell);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->year, c.want.year);
      EXPECT_EQ(got->month, c.want.month);
      EXPECT_EQ(got->day, c.want.day);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(ParseTime, Cells) {
  const std::pair<std::string, int64_t> accepted[] = {
      {"5:28", 328}, {"05:28", 328},  {"05:28:45", 328}, {"5 : 28", 328},  {" 5:28 ", 328},
      {"0:00", 0},   {"23:59", 1439}, {"+5:+28", 328},   {"005:028", 328}, {"5:28:xx:1", 328},
  };
  for (const auto& [cell, minutes] : accepted) {
    SCOPED_TRACE(cell);
    auto got = ParseTime(cell);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, minutes);
  }
  const std::pair<std::string, std::string> refused[] = {
      {"24:00", "24:00"}, {"12:60", "12:60"}, {"5.28", "5.28"},   {"5:28 PM", "5:28 PM"},
      {"", ""},           {"-", "-"},         {" 528 ", "528"},   {"-1:30", "-1:30"},
      {"5:-1", "5:-1"},   {"٥:٢٨", "٥:٢٨"},   {"5:2 8", "5:2 8"}, {"1,5:00", "1,5:00"},
      {"\t5\n", "5"},     {":", ":"},
  };
  for (const auto& [cell, quoted] : refused) {
    SCOPED_TRACE(cell);
    auto got = ParseTime(cell);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "invalid time \"" + quoted + "\" (use 24h HH:MM)");
  }
}

TEST(Atoi, PartsAndIndex) {
  const std::vector<std::string_view> parts = {
      " 12 ", "007", "-3", "+4", "x", "", "1 2", "9223372036854775807", "9223372036854775808", "+-1", "0x10"};
  const int64_t want[] = {12, 7, -3, 4, 0, 0, 0, 9223372036854775807, 0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(Atoi(parts, i), want[i]) << "part " << i;
  }
  EXPECT_EQ(Atoi(parts, parts.size()), 0);
  EXPECT_EQ(Atoi({}, 0), 0);
}

}  // namespace
}  // namespace dormel::ingest
