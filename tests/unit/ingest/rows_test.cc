/*
 * Tests the step that turns rows of text cells into a month of prayer times, without any CSV or
 * workbook reader in front of it. Cells go through the Parse helper into ParseRows, which matches
 * headers by alias, fixes the month from the dates and turns times into minutes after midnight.
 * Accepted cases compare the resulting day map, and refused cases compare the message as well as
 * the code and its values. Row numbers in errors count from 1 with the header as row 1.
 */
#include "ingest/internal/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dormel::ingest {
namespace {

using Cells = std::vector<std::string_view>;
using timings::DayTimes;

const Cells kHeader = {"Date", "Fajr", "Shurooq", "Dhuhr", "Asr", "Maghrib", "Isha"};

// The file name and region are passed through to the table, while "content" feeds the checksum and
// has no link to the rows. Cells are string views, so the text behind them must live until this
// call returns.
base::Result<timings::MonthTable> Parse(const std::vector<Cells>& rows) {
  return ParseRows(Records::Of(rows), "march.csv", "ae-dubai", "content");
}

TEST(HeaderAliases, AllThirtyThree) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"date", "date"},       {"day", "date"},        {"gregorian", "date"}, {"تاريخ", "date"},
      {"fajr", "fajr"},       {"fajer", "fajr"},      {"الفجر", "fajr"},     {"فجر", "fajr"},
      {"sunrise", "sunrise"}, {"shurooq", "sunrise"}, {"shuruq", "sunrise"}, {"الشروق", "sunrise"},
      {"شروق", "sunrise"},    {"dhuhr", "dhuhr"},     {"zuhr", "dhuhr"},     {"zohar", "dhuhr"},
      {"dhuhur", "dhuhr"},    {"duhr", "dhuhr"},      {"الظهر", "dhuhr"},    {"ظهر", "dhuhr"},
      {"asr", "asr"},         {"aser", "asr"},        {"العصر", "asr"},      {"عصر", "asr"},
      {"maghrib", "maghrib"}, {"magrib", "maghrib"},  {"المغرب", "maghrib"}, {"مغرب", "maghrib"},
      {"isha", "isha"},       {"ishaa", "isha"},      {"esha", "isha"},      {"العشاء", "isha"},
      {"عشاء", "isha"},
  };
  // Equal sizes plus a successful lookup of each listed alias prove that the map holds exactly
  // these entries, so adding an alias means adding it here too.
  EXPECT_EQ(kHeaderAliases.size(), want.size());
  for (const auto& [alias, column] : want) {
    auto it = kHeaderAliases.find(alias);
    ASSERT_NE(it, kHeaderAliases.end()) << alias;
    EXPECT_EQ(it->second, column) << alias;
  }
}

// Afternoon times written on a 12-hour clock gain 720 minutes: 3:53 is 233 and becomes 953, 6:21
// is 381 and becomes 1101, and 7:35 is 455 and becomes 1175. Dhuhr at 12:33 is already 753 and
// stays.
TEST(ParseRows, ShurooqExample) {
  auto table = Parse({kHeader, {"2025-03-01", "5:28", "6:41", "12:33", "3:53", "6:21", "7:35"}});
  ASSERT_TRUE(table.has_value()) << table.error().message;
  EXPECT_EQ(table->region, "ae-dubai");
  EXPECT_EQ(table->year, 2025);
  EXPECT_EQ(table->month, 3);
  EXPECT_EQ(table->version, 0);
  EXPECT_EQ(table->source, "official-upload");
  EXPECT_EQ(table->sourceNote, "march.csv");
  // SHA-256 of "content".
  EXPECT_EQ(table->checksum, "ed7002b439e9ac84");
  // The parser leaves the upload time unset, just as it leaves the version at 0.
  EXPECT_TRUE(table->uploadedAt.IsZero());
  ASSERT_TRUE(table->days.has_value());
  EXPECT_EQ(*table->days, (timings::DayMap{{1, DayTimes{328, 401, 753, 953, 1101, 1175}}}));
}

struct RowsCase {
  std::string name;
  std::vector<Cells> rows;
  timings::DayMap want;
};

// A sunrise of -1 means that none was given, whether the column is absent or the cell is blank.
// Isha at 11:30 is 690, below maghrib at 1101, and so becomes 1410. Times already on a 24-hour
// clock are left as they are. When two headers name the same column the later one wins, so the
// 1:00 under the first fajr header is ignored and 5:28 is used. Day 31 is accepted even in April.
TEST(ParseRows, Accepted) {
  const Cells noSunrise = {"Date", "Fajr", "Dhuhr", "Asr", "Maghrib", "Isha"};
  const RowsCase cases[] = {
      {"no sunrise column",
       {noSunrise, {"2025-03-01", "5:28", "12:33", "3:53", "6:21", "7:35"}},
       {{1, {328, -1, 753, 953, 1101, 1175}}}},
      {"empty sunrise cell",
       {kHeader, {"2025-03-01", "5:28", " ", "12:33", "15:53", "18:21", "19:35"}},
       {{1, {328, -1, 753, 953, 1101, 1175}}}},
      {"twelve-hour repair chain",
       {kHeader, {"2025-03-01", "4:35", "5:50", "12:21", "3:45", "6:12", "7:30"}},
       {{1, {275, 350, 741, 945, 1092, 1170}}}},
      {"late isha",
       {kHeader, {"2025-03-01", "5:28", "6:41", "12:33", "15:53", "18:21", "11:30"}},
       {{1, {328, 401, 753, 953, 1101, 1410}}}},
      {"fajr and dhuhr unchanged",
       {noSunrise, {"2025-03-01", "5:28", "12:33", "15:53", "18:21", "19:35"}},
       {{1, {328, -1, 753, 953, 1101, 1175}}}},
      {"day 31 of a 30-day month, days out of order, blank rows skipped",
       {kHeader,
        {"31/04/2025", "4:30", "5:50", "12:20", "15:50", "18:40", "20:00"},
        {},
        {"", " ", "\t"},
        {"01/04/2025", "4:59", "6:15", "12:29", "15:56", "18:31", "19:48"}},
       {{31, {270, 350, 740, 950, 1120, 1200}}, {1, {299, 375, 749, 956, 1111, 1188}}}},
      {"arabic headers, extra columns, later duplicate wins",
       {{" الفجر ", "notes", "تاريخ", "الظهر", "العصر", "المغرب", "العشاء", "الشروق", "الفجر"},
        {"1:00", "x", "2025-03-01", "12:33", "15:53", "18:21", "19:35", "", "5:28"}},
       {{1, {328, -1, 753, 953, 1101, 1175}}}},
      {"aliases matched after trimming and lowering",
       {{" DAY", "FAJER ", "Shuruq", "ZOHAR", "Aser", "MAGRIB", "Ishaa"},
        {"2025-03-01", "5:28", "6:41", "12:33", "3:53", "6:21", "7:35"}},
       {{1, {328, 401, 753, 953, 1101, 1175}}}},
      {"day column before the date column",
       {{"Day", "Date", "Fajr", "Dhuhr", "Asr", "Maghrib", "Isha"},
        {"Saturday", "01/03/2025", "5:28", "12:33", "3:53", "6:21", "7:35"}},
       {{1, {328, -1, 753, 953, 1101, 1175}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = Parse(c.rows);
    ASSERT_TRUE(table.has_value()) << table.error().message;
    EXPECT_EQ(*table->days, c.want);
  }
}

TEST(ParseRows, TenDaysGiveTenDays) {
  std::vector<std::string> dates;
  // The first nine dates have no leading zero, as in 2025-03-1, so this also covers single-digit
  // days in the year-first form.
  for (int d = 1; d <= 10; ++d) dates.push_back("2025-03-" + std::to_string(d));
  std::vector<Cells> rows = {kHeader};
  // The views point into dates, which is complete by now; growing that vector afterwards could
  // move its strings and leave the views dangling.
  for (const auto& date : dates) rows.push_back({date, "5:28", "", "12:33", "3:53", "6:21", "7:35"});
  auto table = Parse(rows);
  ASSERT_TRUE(table.has_value()) << table.error().message;
  EXPECT_EQ(table->days->size(), 10u);
  // Days are keyed as numbers, so 10 comes last; ordered as text it would come right after 1.
  EXPECT_EQ(table->days->begin()->first, 1);
  EXPECT_EQ(table->days->rbegin()->first, 10);
}

struct RefusedCase {
  std::string name;
  std::vector<Cells> rows;
  std::string message;
  std::vector<std::string> coded;  // the refusal's code, then its values
};

// Header faults are reported before any data row is read, and the first missing column in the
// fixed order is named: with both fajr and isha absent the error says fajr. A header must match an
// alias in full, so "Ishaa x" does not count as isha.
TEST(ParseRows, Refused) {
  const Cells day1 = {"2025-03-01", "5:28", "6:41", "12:33", "3:53", "6:21", "7:35"};
  const std::string missing = " — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha";
  // Blank records are skipped but still counted, which puts the bad date after a blank row and a
  // good day on row 4. The first dated row fixes the month, and later dates are shown in
  // normalised form, so 1/3/2026 is reported as 2026-03-01. Cells missing from a short record read
  // as empty, which is an error for fajr or dhuhr, whereas sunrise may be blank but not a dash.
  // Duplicates are found by day number, so 07/03/2025 collides with 2025-03-07.
  const RefusedCase cases[] = {
      {"no records", {}, "no data rows found", {"noDataRows"}},
      {"header only", {kHeader}, "no data rows found", {"noDataRows"}},
      {"article on the date header",
       {{"التاريخ", "الفجر", "الظهر", "العصر", "المغرب", "العشاء"}, day1},
       "missing column \"date\"" + missing,
       {"missingColumn", "date"}},
      {"byte-order mark on the date header",
       {{"\xEF\xBB\xBF"
         "Date",
         "Fajr", "Dhuhr", "Asr", "Maghrib", "Isha"},
        day1},
       "missing column \"date\"" + missing,
       {"missingColumn", "date"}},
      {"title row above the headers",
       {{"Prayer times March 2025"}, kHeader, day1},
       "missing column \"date\"" + missing,
       {"missingColumn", "date"}},
      {"first missing column named",
       {{"Date", "Dhuhr", "Asr", "Maghrib"}, day1},
       "missing column \"fajr\"" + missing,
       {"missingColumn", "fajr"}},
      {"isha missing",
       {{"Date", "Fajr", "Dhuhr", "Asr", "Maghrib", "Ishaa x"}, day1},
       "missing column \"isha\"" + missing,
       {"missingColumn", "isha"}},
      {"day column after the date column",
       {{"Date", "Day", "Fajr", "Dhuhr", "Asr", "Maghrib", "Isha"},
        {"01/03/2025", "Saturday", "5:28", "12:33", "3:53", "6:21", "7:35"}},
       "row 2: unrecognised date \"Saturday\" (use YYYY-MM-DD or DD/MM/YYYY)",
       {"badDate", "2", "Saturday"}},
      {"only blank records", {kHeader, {"", " "}, {"\u00a0"}, {}}, "no valid data rows found", {"noValidRows"}},
      {"bad date counts blank rows",
       {kHeader, {" "}, day1, {"32/03/2025", "5:28"}},
       "row 4: invalid date \"32/03/2025\"",
       {"badDate", "4", "32/03/2025"}},
      {"blank date beside times", {kHeader, {" ", "5:28", "6:41"}}, "row 2: empty date", {"badDate", "2", ""}},
      {"second month",
       {kHeader,
        day1,
        {"2025-03-02", "5:27", "", "12:33", "3:53", "6:21", "7:35"},
        {},
        {"2025-04-01", "5:00", "", "12:30", "3:50", "6:30", "7:45"}},
       "row 5: date 2025-04-01 is outside 2025-03 — one file must cover exactly one month",
       {"otherMonth", "5", "2025-04-01", "2025-03"}},
      {"other year",
       {kHeader, day1, {"1/3/2026", "5:27", "", "12:33", "3:53", "6:21", "7:35"}},
       "row 3: date 2026-03-01 is outside 2025-03 — one file must cover exactly one month",
       {"otherMonth", "3", "2026-03-01", "2025-03"}},
      {"sunrise dash",
       {kHeader, {"2025-03-01", "5:28", "-", "12:33", "3:53", "6:21", "7:35"}},
       "row 2 (sunrise): invalid time \"-\" (use 24h HH:MM)",
       {"badTime", "2", "sunrise", "-"}},
      {"fajr missing from a short record",
       {kHeader, {"2025-03-01"}},
       "row 2 (fajr): invalid time \"\" (use 24h HH:MM)",
       {"badTime", "2", "fajr", ""}},
      {"dhuhr missing from a short record",
       {kHeader, {"2025-03-01", "5:28", "6:41"}},
       "row 2 (dhuhr): invalid time \"\" (use 24h HH:MM)",
       {"badTime", "2", "dhuhr", ""}},
      {"isha with am/pm",
       {kHeader, {"2025-03-01", "5:28", "6:41", "12:33", "3:53", "6:21", "7:35 PM"}},
       "row 2 (isha): invalid time \"7:35 PM\" (use 24h HH:MM)",
       {"badTime", "2", "isha", "7:35 PM"}},
      {"asr and maghrib swapped",
       {kHeader, {"2025-03-01", "5:28", "6:41", "12:33", "18:21", "15:53", "19:35"}},
       "row 2: times are not in increasing order (fajr<dhuhr<asr<maghrib<isha) — a column may be "
       "shifted",
       {"notInOrder", "2"}},
      {"equal times",
       {kHeader, {"2025-03-01", "5:28", "", "12:33", "12:33", "18:21", "19:35"}},
       "row 2: times are not in increasing order (fajr<dhuhr<asr<maghrib<isha) — a column may be "
       "shifted",
       {"notInOrder", "2"}},
      {"duplicate day",
       {kHeader,
        {"2025-03-07", "5:28", "", "12:33", "3:53", "6:21", "7:35"},
        day1,
        {"07/03/2025", "5:20", "", "12:31", "3:53", "6:22", "7:36"}},
       "row 4: duplicate entry for day 7",
       {"duplicateDay", "4", "7"}},
  };
  // Swapped asr and maghrib stay refused because the 12-hour repair cannot help: 15:53 is 953, and
  // another 720 minutes would give 1673, past the 1440 of a day. Equal times fail as well, since
  // the order must be strict.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = Parse(c.rows);
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().message, c.message);
    // Joining the code and its values into one list lets a single comparison catch a wrong code, a
    // wrong value or a wrong number of values.
    std::vector<std::string> coded{table.error().code};
    coded.insert(coded.end(), table.error().values.begin(), table.error().values.end());
    EXPECT_EQ(coded, c.coded);
  }
}

}  // namespace
}  // namespace dormel::ingest
