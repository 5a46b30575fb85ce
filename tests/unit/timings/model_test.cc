/*
 * Pins down the data model of the timings: the key of a month table, access to a day's times by
 * name and position, the JSON form, and the region catalogue. The JSON tests compare exact text,
 * so member order, number format and the form of absent values are part of what they fix. Several
 * read a record and write it again, which exposes a member that either direction drops.
 */
#include "timings/model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/json_read.h"
#include "base/json_write.h"

namespace dormel::timings {
namespace {

TEST(MonthTable, Key) {
  MonthTable t;
  t.region = "ae-dubai";
  t.year = 2025;
  t.month = 3;
  EXPECT_EQ(t.Key(), "ae-dubai-2025-03");
  t.year = 2026;
  t.month = 11;
  EXPECT_EQ(t.Key(), "ae-dubai-2026-11");
  // The year is padded to four digits and the month to two.
  t.year = 999;
  t.month = 1;
  EXPECT_EQ(t.Key(), "ae-dubai-0999-01");
}

TEST(DayTimes, OnlyTheFivePrayersAreNamedAsPrayers) {
  DayTimes d{300, 400, 750, 950, 1100, 1180};
  // No time in the record is -1, so that value can only mean that the name was refused. Matching
  // is exact, hence "Fajr" fails as well as "sunrise".
  auto prayer = [&](std::string_view name) { return PrayerNamed(name) ? d[*PrayerNamed(name)] : -1; };
  EXPECT_EQ(prayer("fajr"), 300);
  EXPECT_EQ(prayer("dhuhr"), 750);
  EXPECT_EQ(prayer("asr"), 950);
  EXPECT_EQ(prayer("maghrib"), 1100);
  EXPECT_EQ(prayer("isha"), 1180);
  EXPECT_EQ(prayer("sunrise"), -1);
  EXPECT_EQ(prayer("test"), -1);
  EXPECT_EQ(prayer("Fajr"), -1);
}

TEST(DayTimes, EachTimeIsOneMemberByItsNameAndPlace) {
  // Six different values, so that two members swapped in one of the parallel lists below cannot go
  // unnoticed.
  DayTimes d{300, 400, 750, 950, 1100, 1180};
  std::string json = base::ToJson(d);
  for (size_t i = 0; i < kDayTimes.size(); ++i) {
    DayTime t = kDayTimes[i];
    // Position, name and member pointer are kept in separate places and have to agree on one
    // order.
    EXPECT_EQ(Index(t), i);
    EXPECT_EQ(d[t], d.*kDayTimeMembers[i]) << Name(t);
    EXPECT_NE(json.find(fmt::format("\"{}\":{}", Name(t), d[t])), std::string::npos) << json;
    EXPECT_EQ(PrayerNamed(Name(t)), t == DayTime::Sunrise ? std::nullopt : std::optional(t));
  }
  d[DayTime::Asr] = 960;
  EXPECT_EQ(d.asr, 960);
  EXPECT_EQ(std::vector(kPrayers.begin(), kPrayers.end()),
            (std::vector{DayTime::Fajr, DayTime::Dhuhr, DayTime::Asr, DayTime::Maghrib, DayTime::Isha}));
}

TEST(MonthTable, JsonFormSortsDaysAsText) {
  MonthTable t;
  t.region = "ae-dubai";
  t.year = 2025;
  t.month = 3;
  t.source = kCalculated;
  t.sourceNote = "astronomical approximation";
  // The instant is midnight UTC on 1 March 2025 plus a quarter second; the four-hour offset makes
  // it print as 04:00:00.25+04:00, without a trailing zero.
  t.uploadedAt =
      base::Time{base::Instant{} + std::chrono::seconds{1740787200} + std::chrono::milliseconds{250}, 4 * 3600};
  t.days.emplace();
  // Fajr repeats the day number, so a day filed under the wrong key shows up when it is read back.
  for (int64_t d = 1; d <= 12; ++d) (*t.days)[d] = DayTimes{d, -1, 700, 900, 1100, 1200};
  std::string json = base::ToJson(t);
  const std::string head =
      R"({"region":"ae-dubai","year":2025,"month":3,"version":0,"source":"calculated","sourceNote":"astronomical approximation","checksum":"","uploadedAt":"2025-03-01T04:00:00.25+04:00","days":{"1":)";
  EXPECT_EQ(json.substr(0, head.size()), head);
  size_t last = 0;
  for (const char* key : {"\"1\"", "\"10\"", "\"11\"", "\"12\"", "\"2\"", "\"3\"", "\"9\""}) {
    // The quotes belong to the search, so "1" cannot match inside "11"; each key must come after
    // the previous one, which puts 10, 11 and 12 before 2.
    size_t at = json.find(std::string(key) + ":{\"fajr\"");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }

  MonthTable back;
  ASSERT_TRUE(base::ReadJsonDocument(json, back));
  EXPECT_EQ(base::ToJson(back), json);
  EXPECT_EQ(back.days->at(10).fajr, 10);

  // A table without a day map writes null, whereas one with an empty map writes {}.
  MonthTable none;
  EXPECT_NE(base::ToJson(none).find(R"("days":null)"), std::string::npos);
  EXPECT_NE(base::ToJson(none).find(R"("uploadedAt":"0001-01-01T00:00:00Z")"), std::string::npos);
}

TEST(MonthTable, EveryMemberReadsBackAsWritten) {
  // Every member differs from the blank record, so one that the reader or the writer passes
  // over shows in the text written back.
  for (
      const char* text : {
          R"({"region":"qa-doha","year":2026,"month":11,"version":3,"source":"official-upload","sourceNote":"ministry.xlsx","checksum":"9f86d081","uploadedAt":"2026-11-02T08:30:00.125+03:00","days":{"1":{"fajr":271,"sunrise":352,"dhuhr":682,"asr":870,"maghrib":1010,"isha":1090},"30":{"fajr":-1,"sunrise":-1,"dhuhr":-1,"asr":-1,"maghrib":-1,"isha":-1}}})",
          R"({"region":"","year":0,"month":0,"version":0,"source":"","sourceNote":"","checksum":"","uploadedAt":"0001-01-01T00:00:00Z","days":{}})",
      }) {
    MonthTable t;
    ASSERT_TRUE(base::ReadJsonDocument(text, t)) << text;
    EXPECT_EQ(base::ToJson(t), text);
  }
}

TEST(MonthTable, ReadingSkipsNonNumericDayKeys) {
  MonthTable t;
  auto st = base::ReadJsonDocument(
      R"({"region":"x","days":{"1":{"fajr":5},"one":{"fajr":6},"2":{"fajr":"7"}},"year":2025})", t);
  // The status reports failure, yet reading goes on: the year after the bad entries arrives, the
  // key "one" is dropped, and day 2 stays with its unreadable Fajr left at 0.
  EXPECT_FALSE(st);
  EXPECT_EQ(t.region, "x");
  EXPECT_EQ(t.year, 2025);
  ASSERT_TRUE(t.days);
  EXPECT_EQ(t.days->size(), 2u);
  EXPECT_EQ(t.days->at(1).fajr, 5);
  EXPECT_EQ(t.days->at(2).fajr, 0);
}

TEST(Regions, CatalogueAndLookup) {
  EXPECT_EQ(kRegions.front().id, "ae-dubai");
  EXPECT_EQ(kRegions.back().id, "lb-beirut");
  ASSERT_TRUE(RegionByID("ae-dubai"));
  EXPECT_EQ(RegionByID("ae-dubai")->name, "Dubai");
  // Lookup neither folds case nor trims spaces.
  for (const char* miss : {"AE-DUBAI", "ae-dubai ", "", " ae-dubai"}) EXPECT_FALSE(RegionByID(miss)) << miss;
  auto kuwait = RegionByID("kw-kuwait");
  ASSERT_TRUE(kuwait);
  EXPECT_EQ(
      base::ToJson(*kuwait),
      R"({"id":"kw-kuwait","name":"Kuwait City","country":"Kuwait","lat":29.3759,"lng":47.9774,"tzOffset":3,"fajrAngle":18,"ishaAngle":17.5,"ishaMinutes":0})");
  EXPECT_EQ(
      base::ToJson(kRegions[0]),
      R"({"id":"ae-dubai","name":"Dubai","country":"UAE","lat":25.2048,"lng":55.2708,"tzOffset":4,"fajrAngle":18.2,"ishaAngle":18.2,"ishaMinutes":0})");
  // This region counts Isha as 90 minutes after Maghrib, so its Isha angle is 0; the two above
  // have an angle and 0 minutes.
  EXPECT_NE(base::ToJson(kRegions[3])
                .find(R"("lat":24.7136,"lng":46.6753,"tzOffset":3,"fajrAngle":18.5,"ishaAngle":0,"ishaMinutes":90)"),
            std::string::npos);
}

}  // namespace
}  // namespace dormel::timings
