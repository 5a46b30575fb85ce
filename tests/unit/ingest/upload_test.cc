/*
 * Runs whole files through ParseUpload, from the file name and raw bytes to a finished month or an
 * error. The name picks the reader, the reader produces records for the shared row parser, and the
 * checksum is taken from the bytes. Fixture workbooks that store one month in different ways are
 * compared with a month computed here, while damaged ones must give exact errors. Further tests
 * cover the digest function and parallel calls.
 */
#include "ingest/ingest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "ingest/internal/sha256.h"

namespace dormel::ingest {
namespace {

using testing::ReadFixture;
using timings::DayMap;
using timings::DayTimes;

// The month that the generated workbooks hold (see make_fixtures.py).
DayMap FixtureMonth() {
  // The divisions are on integers, so dhuhr moves one minute every four days, asr every ten, and
  // maghrib and isha every three. Day 1 is 328, 401, 753, 953, 1101, 1175; day 31 has d = 30 and
  // gives 298, 371, 746, 950, 1111, 1185. The workbook generator must use the same steps, or the
  // comparisons below fail.
  DayMap days;
  for (int64_t day = 1; day <= 31; ++day) {
    int64_t d = day - 1;
    days[day] = DayTimes{328 - d, 401 - d, 753 - d / 4, 953 - d / 10, 1101 + d / 3, 1175 + d / 3};
  }
  return days;
}

TEST(ParseUpload, FileNames) {
  const std::string csv = "Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n2025-03-01,5:28,12:33,3:53,6:21,7:35\n";
  // The extension is matched without regard to case, and a name that is nothing but an extension
  // is enough.
  for (std::string name : {"March.CSV", ".csv", "x.Csv"}) {
    auto table = ParseUpload(name, "ae-dubai", csv);
    ASSERT_TRUE(table.has_value()) << name << ": " << table.error().message;
    EXPECT_EQ(table->sourceNote, name);
  }
  // The content is a good CSV in each of these cases, so the refusal comes from the name alone.
  // The last extension decides, which is why March.csv.bak fails, and a quote inside the name is
  // escaped in the message.
  const std::pair<std::string, std::string> refused[] = {
      {"notes.txt", "unsupported file type \"notes.txt\" (use .csv or .xlsx)"},
      {"March.csv.bak", "unsupported file type \"March.csv.bak\" (use .csv or .xlsx)"},
      {"a\"b.XLS", "unsupported file type \"a\\\"b.XLS\" (use .csv or .xlsx)"},
      {"", "unsupported file type \"\" (use .csv or .xlsx)"},
      {"Table.PDF",
       "PDF tables vary too much to parse reliably — export or convert the official PDF to CSV "
       "or Excel first, so every value can be verified"},
      {".pdf",
       "PDF tables vary too much to parse reliably — export or convert the official PDF to CSV "
       "or Excel first, so every value can be verified"},
  };
  for (const auto& [name, message] : refused) {
    auto table = ParseUpload(name, "ae-dubai", csv);
    ASSERT_FALSE(table.has_value()) << name;
    EXPECT_EQ(table.error().message, message);
  }
}

TEST(ParseUpload, ChecksumCoversTheExactBytes) {
  const std::string csv = ReadFixture("march_shurooq.csv");
  auto a = ParseUpload("march.csv", "ae-dubai", csv);
  auto b = ParseUpload("renamed.CSV", "qa-doha", csv);
  std::string changed = csv;
  // Turning 5:28 into 4:28 keeps the times in order, so the changed file still parses and its
  // checksum can be compared.
  changed[changed.find("5:28")] = '4';
  auto c = ParseUpload("march.csv", "ae-dubai", changed);
  ASSERT_TRUE(a && b && c);
  // The checksum is the first 16 hex digits of the digest. The second upload has another name and
  // region but the same checksum, so neither takes part in it.
  EXPECT_EQ(a->checksum, Sha256Hex(csv)->substr(0, 16));
  EXPECT_EQ(a->checksum, b->checksum);
  EXPECT_NE(a->checksum, c->checksum);
  EXPECT_EQ(b->region, "qa-doha");
}

// The empty input tests padding alone and "abc" fits in one block. A million bytes are exactly
// 15625 blocks of 64, so there the padding needs a further block of its own.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(*Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ParseUpload, CsvExports) {
  auto english = ParseUpload("march.csv", "ae-dubai", ReadFixture("march_shurooq.csv"));
  ASSERT_TRUE(english.has_value()) << english.error().message;
  EXPECT_EQ(english->year, 2025);
  EXPECT_EQ(english->month, 3);
  DayMap want = FixtureMonth();
  EXPECT_EQ(*english->days, (DayMap{{1, want[1]}, {2, want[2]}, {3, want[3]}}));

  auto arabic = ParseUpload("مارس.csv", "ae-dubai", ReadFixture("arabic_dayfirst.csv"));
  ASSERT_TRUE(arabic.has_value()) << arabic.error().message;
  EXPECT_EQ(*arabic->days, (DayMap{{1, want[1]}, {2, want[2]}}));
}

// A failure in the CSV reader is not reported as such: the unclosed quote yields no records and
// ends as "no data rows found". Empty lines give no records either, but a line of commas or spaces
// is a record with blank cells, hence the different message "no valid data rows found".
TEST(ParseUpload, CsvReaderErrorsLeaveNoRecords) {
  const std::pair<std::string, std::string> cases[] = {
      {"Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n\"2025-03-01,5:28,12:33,3:53,6:21,7:35\n", "no data rows found"},
      {"Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n\n\r\n\n", "no data rows found"},
      {"Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n,,,\n   \n", "no valid data rows found"},
      {"\xEF\xBB\xBF"
       "Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n2025-03-01,5:28,12:33,3:53,6:21,7:35\n",
       "missing column \"date\" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha"},
  };
  for (const auto& [content, message] : cases) {
    auto table = ParseUpload("t.csv", "ae-dubai", content);
    ASSERT_FALSE(table.has_value()) << content;
    EXPECT_EQ(table.error().message, message);
  }
}

TEST(ParseUpload, Workbooks) {
  // Text cells with 12-hour times; shared strings with rich text; real date and time cells in
  // built-in and custom formats, in both date systems; Arabic headers on a sheet stored second
  // but listed first; entries stored without compression.
  for (std::string name : {"english", "shared", "typed", "typed1904", "arabic", "stored"}) {
    SCOPED_TRACE(name);
    auto table = ParseUpload(name + ".xlsx", "ae-dubai", ReadFixture(name + ".xlsx"));
    ASSERT_TRUE(table.has_value()) << table.error().message;
    EXPECT_EQ(table->year, 2025);
    EXPECT_EQ(table->month, 3);
    EXPECT_EQ(table->sourceNote, name + ".xlsx");
    // The encodings must all lead to the same minutes, so a difference points at the reader for
    // that cell type and not at the row parser.
    EXPECT_EQ(*table->days, FixtureMonth());
  }
}

TEST(ParseUpload, SeveralUploadsAtOnce) {
  const std::string csv = ReadFixture("march_shurooq.csv");
  const std::string xlsx = ReadFixture("shared.xlsx");
  // Each thread adds to its own element and the vector is not resized, so no lock is needed. The
  // elements are int because neighbouring flags of a vector<bool> share storage and would race.
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Odd threads read the CSV with 3 days and even ones the workbook with 31, so both readers
        // run at the same time.
        auto table = t % 2 ? ParseUpload("m.csv", "ae-dubai", csv) : ParseUpload("m.xlsx", "ae-dubai", xlsx);
        ok[t] += table.has_value() && table->days->size() == (t % 2 ? 3u : 31u);
      }
    });
  }
  // The counts may be read after the joins and not before; each must be 5, one for every
  // successful parse.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 5));
}

TEST(ParseUpload, BrokenWorkbooks) {
  const std::string english = ReadFixture("english.xlsx");
  const std::string sheetEntry = "zip: entry \"xl/worksheets/sheet1.xml\": ";
  struct Case {
    std::string name;
    std::string content;
    std::string message;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // The shortened directory drops the last central header but keeps the 22-byte end record, which
  // still states the old size, so the directory would run past the end of the file. The empty
  // archive is a bare end record: a valid zip that lacks the workbook part. The oversized image is
  // refused on opening, even though no cell needs it.
  const Case cases[] = {
      {"csv named xlsx", "Date,Fajr\n", "cannot open Excel file: zip: not a valid zip file"},
      {"empty file", "", "cannot open Excel file: zip: not a valid zip file"},
      {"truncated", english.substr(0, english.size() / 2), "cannot open Excel file: zip: not a valid zip file"},
      {"directory cut short", english.substr(0, english.rfind("PK\x01\x02")) + english.substr(english.size() - 22),
       "cannot open Excel file: zip: central directory lies outside the file"},
      {"empty archive", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       "cannot open Excel file: part \"xl/workbook.xml\" is missing"},
      {"no sheets", ReadFixture("nosheets.xlsx"), "Excel file has no sheets"},
      {"sheet not XML", ReadFixture("notxml.xlsx"),
       "cannot read sheet \"March 2025\": xl/worksheets/sheet1.xml: XML syntax error at byte ", true},
      {"corrupt entry", ReadFixture("corrupt.xlsx"), "cannot read sheet \"March 2025\": " + sheetEntry, true},
      {"entry longer than declared", ReadFixture("liar.xlsx"),
       "cannot read sheet \"March 2025\": " + sheetEntry + "data inflates beyond its declared size"},
      {"zip bomb", ReadFixture("bomb.xlsx"),
       "cannot open Excel file: zip: entry \"xl/media/image1.bin\": inflates to 209715200 bytes, "
       "more than the limit of 33554432"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = ParseUpload("march.xlsx", "ae-dubai", c.content);
    ASSERT_FALSE(table.has_value());
    // With a prefix the rest of the text is left open, but the size check demands that some detail
    // follows.
    if (c.prefix) {
      EXPECT_TRUE(table.error().message.starts_with(c.message)) << table.error().message;
      EXPECT_GT(table.error().message.size(), c.message.size());
    } else {
      EXPECT_EQ(table.error().message, c.message);
    }
    // Damage of any of these kinds shares one code, and its single value is the full message.
    EXPECT_EQ(table.error().code, "badWorkbook");
    EXPECT_EQ(table.error().values, std::vector{table.error().message});
  }
}

TEST(ParseUpload, WorkbookErrorsKeepTheReadersError) {
  auto table = ParseUpload("march.xlsx", "ae-dubai", "not a zip");
  ASSERT_FALSE(table.has_value());
  // The outer message adds context, while the inner error keeps the zip reader's own words without
  // the "cannot open Excel file" prefix.
  ASSERT_NE(table.error().inner, nullptr);
  EXPECT_EQ(table.error().inner->message, "zip: not a valid zip file");
}

}  // namespace
}  // namespace dormel::ingest
