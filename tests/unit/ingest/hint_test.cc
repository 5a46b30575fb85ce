/*
 * Checks the advice given for refused uploads and the handling of generated sample tables. A table
 * of cases sends the same name and bytes first to ParseUpload, which must refuse them, and then to
 * RefusalHint, which works from the raw content and is not handed the error. The second test
 * writes a calculated month as CSV, sees it refused because of its mark, then removes the mark and
 * reads the same month back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "ingest/ingest.h"
#include "timings/practice.h"

namespace dormel::ingest {
namespace {

using testing::ReadFixture;

std::string MissingColumnMessage(const std::string& column) {
  return "missing column \"" + column + "\" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha";
}

const std::string kHeader = "Date,Fajr,Shurooq,Dhuhr,Asr,Maghrib,Isha\n";
const std::string kDay = "2025-03-01,5:28,6:41,12:33,3:53,6:21,7:35\n";

TEST(RefusalHint, SaysWhatToDoAboutARefusedFile) {
  struct Case {
    std::string name, fileName, content;
    std::string message;  // the refusal, as the importer has always worded it
    std::optional<Hint> hint;
  };
  const std::string pdf = std::string("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
  const std::string xlsx = ReadFixture("english.xlsx");
  // Hint values are the text to fill in: a column name, or the header's row number counted from 1
  // with blank rows included, so three lines above the header give "4". The binary case passes a
  // length of 15 because its content holds a NUL byte, at which a plain literal would stop.
  const std::vector<Case> cases = {
      {"PDF named .csv", "march.csv", pdf, MissingColumnMessage("date"), Hint{"notATable", {}}},
      {"workbook named .csv", "march.csv", xlsx, "no data rows found", Hint{"notATable", {}}},
      {"binary with commas", "march.csv", std::string("Date,Fajr\n\0\x01,\x02\n", 15), MissingColumnMessage("dhuhr"),
       Hint{"notATable", {}}},
      {"text without commas", "march.csv", "Prayer times\nMarch 2025\n", MissingColumnMessage("date"),
       Hint{"notATable", {}}},
      {"PDF named .xlsx", "march.xlsx", pdf, "", Hint{"notATable", {}}},
      {"CSV title row", "march.csv", "Prayer times — Dubai — March 2025\n" + kHeader + kDay,
       MissingColumnMessage("date"), Hint{"titleRowAboveHeader", {"2"}}},
      {"CSV title and blank cells", "march.csv", "Dubai,,,\nMarch 2025,,,\n,,,\n" + kHeader + kDay,
       MissingColumnMessage("date"), Hint{"titleRowAboveHeader", {"4"}}},
      {"XLSX title row", "march.xlsx", ReadFixture("titled.xlsx"), MissingColumnMessage("date"),
       Hint{"titleRowAboveHeader", {"2"}}},
      {"missing column", "march.csv", "Date,Fajr,Dhuhr,Maghrib,Isha\n2025-03-01,5:28,12:33,6:21,7:35\n",
       MissingColumnMessage("asr"), Hint{"missingColumn", {"asr"}}},
      {"byte-order mark", "march.csv", "\xEF\xBB\xBF" + kHeader + kDay, MissingColumnMessage("date"),
       Hint{"missingColumn", {"date"}}},
      {"bad time under a good header", "march.csv", kHeader + "2025-03-01,5:28,6:41,noon,3:53,6:21,7:35\n",
       "row 2 (dhuhr): invalid time \"noon\" (use 24h HH:MM)", std::nullopt},
      {"header alone", "march.csv", kHeader, "no data rows found", std::nullopt},
  };
  for (const auto& c : cases) {
    auto table = ParseUpload(c.fileName, "ae-dubai", c.content);
    ASSERT_FALSE(table.has_value()) << c.name;
    // An empty message leaves the wording unchecked, as for the PDF named .xlsx; the refusal and
    // the hint are still tested.
    if (!c.message.empty()) {
      EXPECT_EQ(table.error().message, c.message) << c.name;
    }
    std::optional<Hint> hint = RefusalHint(c.fileName, c.content);
    // Once both sides agree on presence, the check on hint alone also covers c.hint, which is
    // dereferenced below.
    ASSERT_EQ(hint.has_value(), c.hint.has_value()) << c.name;
    if (!hint) continue;
    EXPECT_EQ(hint->code, c.hint->code) << c.name;
    EXPECT_EQ(hint->values, c.hint->values) << c.name;
  }
}

TEST(SampleCsv, ReadsBackAsTheSameMonthButIsRefusedAsASample) {
  auto region = *timings::RegionByID("ae-dubai");
  timings::MonthTable month = timings::PracticeMonth(region, 2026, 12);
  std::string csv = SampleCsv(month);
  // The mark is an eighth header cell, so it travels inside the file and does not depend on the
  // file name.
  EXPECT_TRUE(
      csv.starts_with("date,fajr,sunrise,dhuhr,asr,maghrib,isha,Sample: calculated by Dormel — not official\r\n"))
      << csv;

  auto refused = ParseUpload("dormel-sample-ae-dubai-2026-12.csv", "ae-dubai", csv);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "this is a sample table of calculated times, not an official one — upload the table published by your "
            "local religious-affairs authority");
  EXPECT_FALSE(RefusalHint("dormel-sample-ae-dubai-2026-12.csv", csv).has_value());

  // Without its mark the file is an ordinary table that the importer reads as it always has.
  std::string unmarked = csv;
  // With "note" in its place the eighth column is just an unknown header, which the parser
  // ignores.
  unmarked.replace(unmarked.find("Sample: calculated by Dormel — not official"),
                   std::string("Sample: calculated by Dormel — not official").size(), "note");
  auto table = ParseUpload("december.csv", "ae-dubai", unmarked);
  ASSERT_TRUE(table.has_value()) << table.error().message;
  EXPECT_EQ(table->year, 2026);
  EXPECT_EQ(table->month, 12);
  // December has 31 days; the size is asserted first so that a short table stops here before the
  // whole maps are compared.
  ASSERT_EQ(table->days->size(), 31u);
  EXPECT_EQ(*table->days, *month.days);
}

}  // namespace
}  // namespace dormel::ingest
