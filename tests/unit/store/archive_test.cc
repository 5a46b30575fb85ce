/*
 * Tests the archive of month tables that the store keeps in months.json, using real files in a
 * temporary directory. Upload builds a table, AddMonth gives it a version and writes the file, and
 * LatestMonth and Months read it back. Many tests then open a second store on the same directory
 * to see what really reached the disk. Others damage the file or block the write, and check that
 * neither the tables in memory nor the file lose what was already whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/json_write.h"
#include "store/store.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace dormel::store {
namespace {

using testing::TempDir;
using timings::MonthTable;

// Tests that need to tell uploads of the same month apart vary the fajr value, which also shifts
// day 10 by one.
MonthTable Upload(const std::string& region, int64_t year, int64_t month, int64_t fajr = 300) {
  MonthTable t;
  t.region = region;
  t.year = year;
  t.month = month;
  // A wrong number on purpose: AddMonth must replace it with its own.
  t.version = 99;
  t.source = timings::kOfficialUpload;
  t.sourceNote = "march.csv";
  t.checksum = "0123456789abcdef";
  // The second day has -1 for sunrise, which FileFormat expects to find in the file unchanged.
  t.days = timings::DayMap{{1, {fajr, 400, 750, 950, 1100, 1180}}, {10, {fajr + 1, -1, 751, 951, 1101, 1181}}};
  return t;
}

TEST(AddMonth, NumbersVersionsPerRegionAndMonth) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  // Versions count separately for each region, year and month. March 2025 in ae-dubai gets 1, 2
  // and then 3, although other tables come in between, while another region, month or year starts
  // again at 1.
  struct Step {
    MonthTable table;
    int64_t version;
  } steps[] = {
      {Upload("ae-dubai", 2025, 3), 1}, {Upload("ae-dubai", 2025, 3), 2}, {Upload("qa-doha", 2025, 3), 1},
      {Upload("ae-dubai", 2025, 4), 1}, {Upload("ae-dubai", 2025, 3), 3}, {Upload("ae-dubai", 2026, 3), 1},
  };
  // Upload sets no time, so a time at or after this one shows that AddMonth filled it in.
  base::Time before = base::Now();
  for (auto& s : steps) {
    auto stored = st->AddMonth(s.table);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, s.version) << s.table.Key();
    EXPECT_GE(stored->uploadedAt, before);
    EXPECT_EQ(stored->checksum, "0123456789abcdef");
  }
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->version, 3);
  EXPECT_EQ(st->LatestMonth("qa-doha", 2025, 3)->version, 1);
  // Regions are compared exactly, upper and lower case included.
  EXPECT_FALSE(st->LatestMonth("AE-DUBAI", 2025, 3));
  EXPECT_FALSE(st->LatestMonth("ae-dubai", 2025, 5));

  // The file holds the same list, and a new store reads it back.
  auto reopened = std::move(*Store::Open(dir.Path()));
  // Comparing the JSON covers every written field at once, the upload time included.
  EXPECT_EQ(base::ToJson(reopened->Months()), base::ToJson(st->Months()));
  // Numbering goes on from what was read: the file holds version 3, so the next is 4.
  EXPECT_EQ(reopened->AddMonth(Upload("ae-dubai", 2025, 3))->version, 4);
}

TEST(AddMonth, FileFormat) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  auto stored = *st->AddMonth(Upload("ae-dubai", 2025, 3));
  // The whole text is compared, so field order, indentation and the lack of a final newline are
  // all fixed here. Only the upload time varies between runs, and it is taken from the table
  // AddMonth returned.
  std::string want =
      "[\n  {\n    \"region\": \"ae-dubai\",\n    \"year\": 2025,\n    \"month\": 3,\n    \"version\": 1,\n"
      "    \"source\": \"official-upload\",\n    \"sourceNote\": \"march.csv\",\n"
      "    \"checksum\": \"0123456789abcdef\",\n    \"uploadedAt\": \"" +
      base::FormatRFC3339(stored.uploadedAt) +
      "\",\n    \"days\": {\n      \"1\": {\n        \"fajr\": 300,\n        \"sunrise\": 400,\n"
      "        \"dhuhr\": 750,\n        \"asr\": 950,\n        \"maghrib\": 1100,\n        \"isha\": 1180\n"
      "      },\n      \"10\": {\n        \"fajr\": 301,\n        \"sunrise\": -1,\n        \"dhuhr\": 751,\n"
      "        \"asr\": 951,\n        \"maghrib\": 1101,\n        \"isha\": 1181\n      }\n    }\n  }\n]";
  EXPECT_EQ(dir.Read("months.json"), want);
}

TEST(Months, LatestUploadFirst) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  // The expected order, lb, ae, qa, matches no sorting by region or by month, so only the upload
  // time can produce it.
  for (auto [region, month] : {std::pair{"qa-doha", 5}, {"ae-dubai", 1}, {"lb-beirut", 12}}) {
    ASSERT_TRUE(st->AddMonth(Upload(region, 2025, month)));
    // Keeps the upload times apart even on a coarse clock; equal times would leave the order open.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto months = st->Months();
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].region, "lb-beirut");
  EXPECT_EQ(months[1].region, "ae-dubai");
  EXPECT_EQ(months[2].region, "qa-doha");
}

#ifndef _WIN32
TEST(AddMonth, FailedWriteChangesNothing) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  ASSERT_TRUE(st->AddMonth(Upload("ae-dubai", 2025, 3)));
  std::string file = dir.Read("months.json");

  {
    // The disk fills up part-way through the new table.
    testing::FileSizeLimit full(file.size() + 100);
    auto failed = st->AddMonth(Upload("ae-dubai", 2025, 3, 111));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().message.empty());
  }
  // The old state must hold in three places: the file, the running store and a store opened
  // afresh.
  EXPECT_EQ(dir.Read("months.json"), file);
  EXPECT_EQ(st->Months().size(), 1u);
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->version, 1);
  EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 1u);

  auto next = st->AddMonth(Upload("ae-dubai", 2025, 3, 222));
  ASSERT_TRUE(next);
  // The failed upload used up no version number, and its fajr value of 111 must not turn up.
  EXPECT_EQ(next->version, 2);
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->days->at(1).fajr, 222);
}
#endif

TEST(AddMonth, FailedFirstWriteLeavesNoArchive) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  // A directory under the temporary file's name makes the write fail on any platform. This relies
  // on the store writing to exactly that name first.
  std::filesystem::create_directory(dir.File("months.json.tmp"));
  ASSERT_FALSE(st->AddMonth(Upload("ae-dubai", 2025, 3)));
  EXPECT_FALSE(dir.Exists("months.json"));
  EXPECT_TRUE(st->Months().empty());
  std::filesystem::remove(dir.File("months.json.tmp"));
  EXPECT_EQ(st->AddMonth(Upload("ae-dubai", 2025, 3))->version, 1);
}

#ifndef _WIN32
// Every upload writes the whole archive to a new file that replaces the old one, so that a crash
// leaves either whole; a file changed by hand is written again with the tables this run knows.
TEST(AddMonth, EveryUploadReplacesTheWholeArchive) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  std::vector<MonthTable> stored;
  stored.push_back(*st->AddMonth(Upload("ae-dubai", 2025, 3, 300)));
  for (int i = 1; i < 5; ++i) {
    // The next upload must remove this extra newline, which shows that the file is written from
    // memory and not appended to.
    if (i == 3) dir.Write("months.json", dir.Read("months.json") + "\n");
    // Held open, the old file keeps its inode number from being given to the new one.
    int old = open(dir.File("months.json").c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    // Odd rounds add to qa-doha and even ones to ae-dubai, so the file must keep the order of
    // upload and not group by region.
    stored.push_back(*st->AddMonth(Upload(i % 2 ? "qa-doha" : "ae-dubai", 2025, 3, 300 + i)));
    EXPECT_EQ(dir.Read("months.json"), base::ToJson(stored, base::JsonWriter::Style::Indented)) << i;
    EXPECT_FALSE(dir.Exists("months.json.tmp"));
    struct stat before {
    }, after{};
    // The descriptor still refers to the old file after the name has passed to the new one, so the
    // two inode numbers can be compared.
    ASSERT_EQ(fstat(old, &before), 0);
    ASSERT_EQ(stat(dir.File("months.json").c_str(), &after), 0);
    close(old);
    EXPECT_NE(after.st_ino, before.st_ino) << "months.json was changed in place, table " << i;
  }
  EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 5u);
}
#endif

// A file cut short keeps its whole tables; the file itself is set aside, never written over.
TEST(Open, UnreadableArchiveIsSetAsideWithItsWholeTablesKept) {
  TempDir dir;
  std::string whole;
  {
    // The block ends this store before the test overwrites its file.
    auto st = std::move(*Store::Open(dir.Path()));
    for (int month = 1; month <= 3; ++month) ASSERT_TRUE(st->AddMonth(Upload("ae-dubai", 2025, month)));
    whole = dir.Read("months.json");
  }
  // The three tables are almost equally long, so three quarters of the text is about 2.25 tables:
  // two are whole and the third is cut.
  std::string cut = whole.substr(0, whole.size() * 3 / 4);
  dir.Write("months.json", cut);

  auto st = std::move(*Store::Open(dir.Path()));
  EXPECT_EQ(st->Months().size(), 2u);
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = e.path().filename().string();
    // The rest of the name is chosen by the store, so the file is found by its prefix.
    if (name.starts_with("months.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(dir.Read(aside[0]), cut);
  auto events = st->Events(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "error");
  EXPECT_TRUE(events[0].msg.starts_with("months.json could not be read — kept as " + aside[0] + " (invalid JSON"))
      << events[0].msg;
  auto warnings = st->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].text.find(aside[0]), std::string::npos) << warnings[0].text;

  // March was lost with the cut and starts again at 1, while January was kept and goes on to 2.
  ASSERT_EQ(st->AddMonth(Upload("ae-dubai", 2025, 3))->version, 1);
  ASSERT_EQ(st->AddMonth(Upload("ae-dubai", 2025, 1))->version, 2);
  EXPECT_EQ(dir.Read(aside[0]), cut);
  // Two tables recovered and two added make four.
  EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 4u);
  EXPECT_EQ(st->Warnings().size(), 1u);
  std::filesystem::remove(dir.File(aside[0]));
  // The warning lasts as long as the file set aside exists; removing it is enough, without opening
  // the store again.
  EXPECT_TRUE(st->Warnings().empty());
}

TEST(Open, DamagedArchiveStartsEmpty) {
  // In turn: text cut inside the first table, valid JSON that is not a list, bytes that are not
  // JSON, and an empty file. Open succeeds each time with no tables, and the store stays usable.
  for (const char* damaged : {"[{\"region\": \"ae-dubai\", \"ver", "{}", "\xff\xfe garbage", ""}) {
    TempDir dir;
    dir.Write("months.json", damaged);
    auto st = std::move(*Store::Open(dir.Path()));
    EXPECT_TRUE(st->Months().empty()) << damaged;
    auto stored = st->AddMonth(Upload("ae-dubai", 2025, 3));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 1);
    EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 1u);
  }
}

TEST(Open, PartlyReadableArchiveKeepsWhatCouldBeRead) {
  TempDir dir;
  dir.Write(
      "months.json",
      R"([{"region":"ae-dubai","year":2025,"month":3,"version":2,"days":{"1":{"fajr":1,"dhuhr":2,"asr":3,"maghrib":4,"isha":5},"x":{}}},
                {"region":"ae-dubai","year":"2025","month":3,"version":5}])");
  auto st = std::move(*Store::Open(dir.Path()));
  // A bad day key or a field of the wrong type does not cost the whole table. The second table's
  // year is a string, so it is kept but not found under 2025, and version 2 wins over its 5.
  ASSERT_EQ(st->Months().size(), 2u);
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->version, 2);
}

TEST(LatestMonth, EarliestOfEqualVersionsWins) {
  TempDir dir;
  dir.Write("months.json",
            R"([{"region":"ae-dubai","year":2025,"month":3,"version":2,"sourceNote":"first"},
                {"region":"ae-dubai","year":2025,"month":3,"version":2,"sourceNote":"second"},
                {"region":"ae-dubai","year":2025,"month":3,"version":1,"sourceNote":"old"}])");
  auto st = std::move(*Store::Open(dir.Path()));
  // With equal versions the one nearer the start of the file is returned, so a search must replace
  // its candidate only for a higher version.
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->sourceNote, "first");
}

TEST(Store, ConcurrentUseIsSerialised) {
  TempDir dir;
  auto st = std::move(*Store::Open(dir.Path()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it. The store is captured by
    // reference, which holds because every thread is joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        st->Log("test", fmt::format("thread {} event {}", t, i));
        (void)st->Settings();
        ASSERT_TRUE(st->AddMonth(Upload("ae-dubai", 2025, 3)));
        (void)st->LatestMonth("ae-dubai", 2025, 3);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(st->Events(1000).size(), 100u);
  // Four threads with 25 uploads each make 100. If two uploads had read the same latest version,
  // the highest number would be below that.
  EXPECT_EQ(st->LatestMonth("ae-dubai", 2025, 3)->version, 100);
  EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 100u);
}

}  // namespace
}  // namespace dormel::store
