#include <gtest/gtest.h>

#include "support/authority.h"
#include "support/zone.h"
#include "support/scheduler_fixture.h"
#include "timings/calc.h"
#include "timings/fit.h"
#include "timings/places.h"
#include "timings/practice.h"

namespace dormel::scheduler::testing {
namespace {

struct Expected {
  std::string prayer;
  int64_t start, azaan, end;  // minutes after the day's midnight
};

struct WindowsCase {
  std::string name;
  int day;  // of May 2024: the 2nd is a Thursday, the 3rd a Friday
  std::function<void(store::Settings&)> settings;
  timings::DayTimes times;
  std::vector<Expected> want;
};

timings::DayTimes withIsha(int64_t isha) {
  timings::DayTimes d = StandardDay();
  d.isha = isha;
  return d;
}

const std::vector<Expected> kDefaultWindows = {{"fajr", 299, 300, 303},
                                               {"dhuhr", 734, 735, 738},
                                               {"asr", 939, 940, 943},
                                               {"maghrib", 1109, 1110, 1113},
                                               {"isha", 1189, 1190, 1193}};

std::vector<Expected> defaultsWith(std::vector<Expected> changed) {
  std::vector<Expected> out = kDefaultWindows;
  for (auto& e : out) {
    for (const auto& c : changed) {
      if (e.prayer == c.prayer) e = c;
    }
  }
  return out;
}

auto noChange = [](store::Settings&) {};

class WindowsTest : public SchedulerTest, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(WindowsTest, BuildsTodaysWindows) {
  const WindowsCase& c = GetParam();
  Configure(c.settings);
  Upload("ae-dubai", 2024, 5, {{c.day, c.times}});
  base::Time now = base::LocalTime(2024, 5, c.day, 3, 0);
  std::vector<WindowInfo> got = SchedulerPeer::TodaysWindows(*sched_, now);
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(c.want[i].prayer);
    auto at = [&](int64_t min) { return base::LocalTime(2024, 5, c.day, 0, static_cast<int>(min)); };
    EXPECT_EQ(got[i].prayer, c.want[i].prayer);
    EXPECT_EQ(base::FormatRFC3339(got[i].start), base::FormatRFC3339(at(c.want[i].start)));
    EXPECT_EQ(base::FormatRFC3339(got[i].azaan), base::FormatRFC3339(at(c.want[i].azaan)));
    EXPECT_EQ(base::FormatRFC3339(got[i].end), base::FormatRFC3339(at(c.want[i].end)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WindowsTest,
    ::testing::Values(WindowsCase{"Defaults", 2, noChange, StandardDay(), kDefaultWindows},
                      WindowsCase{"LeadZero",
                                  2,
                                  [](store::Settings& s) { s.leadMinutes = 0; },
                                  StandardDay(),
                                  {{"fajr", 300, 300, 303},
                                   {"dhuhr", 735, 735, 738},
                                   {"asr", 940, 940, 943},
                                   {"maghrib", 1110, 1110, 1113},
                                   {"isha", 1190, 1190, 1193}}},
                      WindowsCase{"LeadFifteen",
                                  2,
                                  [](store::Settings& s) { s.leadMinutes = 15; },
                                  StandardDay(),
                                  {{"fajr", 285, 300, 303},
                                   {"dhuhr", 720, 735, 738},
                                   {"asr", 925, 940, 943},
                                   {"maghrib", 1095, 1110, 1113},
                                   {"isha", 1175, 1190, 1193}}},
                      // A saved map without asr: the store's default of 3 minutes stands in.
                      WindowsCase{"SavedDurationsWithoutAsr", 2,
                                  [](store::Settings& s) {
                                    s.durations = store::DurationMap{{"fajr", 10}, {"isha", 60}};
                                  },
                                  StandardDay(), defaultsWith({{"fajr", 299, 300, 310}, {"isha", 1189, 1190, 1250}})},
                      WindowsCase{"AsrDurationZero", 2, [](store::Settings& s) { (*s.durations)["asr"] = 0; },
                                  StandardDay(), kDefaultWindows},
                      WindowsCase{"AsrDurationNegative", 2, [](store::Settings& s) { (*s.durations)["asr"] = -5; },
                                  StandardDay(), kDefaultWindows},
                      WindowsCase{"FridayJumuah", 3,
                                  [](store::Settings& s) { s.jumuahMinutes = 45, (*s.durations)["dhuhr"] = 10; },
                                  StandardDay(), defaultsWith({{"dhuhr", 734, 735, 780}})},
                      WindowsCase{"FridayJumuahZero", 3,
                                  [](store::Settings& s) { s.jumuahMinutes = 0, (*s.durations)["dhuhr"] = 10; },
                                  StandardDay(), defaultsWith({{"dhuhr", 734, 735, 765}})},
                      WindowsCase{"ThursdayIgnoresJumuah", 2,
                                  [](store::Settings& s) { s.jumuahMinutes = 45, (*s.durations)["dhuhr"] = 10; },
                                  StandardDay(), defaultsWith({{"dhuhr", 734, 735, 745}})},
                      WindowsCase{"MissingIsha", 2, noChange, withIsha(-1),
                                  std::vector<Expected>(kDefaultWindows.begin(), kDefaultWindows.end() - 1)},
                      WindowsCase{"IshaPastMidnight", 2, [](store::Settings& s) { (*s.durations)["isha"] = 5; },
                                  withIsha(HM(23, 58)), defaultsWith({{"isha", 1437, 1438, 1443}})}),
    [](const ::testing::TestParamInfo<WindowsCase>& info) { return info.param.name; });

struct CurrentCase {
  int hour, minute, second;
  std::string want;  // "" for none
};

TEST_F(SchedulerTest, CurrentWindowPrefersTheEarlierPrayerWhileItLasts) {
  Configure([](store::Settings& s) {
    s.leadMinutes = 5;
    (*s.durations)["maghrib"] = 60;
    (*s.durations)["isha"] = 30;
  });
  timings::DayTimes day = StandardDay();
  day.maghrib = HM(18, 30);
  day.isha = HM(19, 10);
  Upload("ae-dubai", 2024, 5, {{2, day}});
  for (const CurrentCase& c : std::vector<CurrentCase>{{19, 6, 0, "maghrib"},
                                                       {19, 31, 0, "isha"},
                                                       {18, 24, 59, ""},
                                                       {18, 25, 0, "maghrib"},
                                                       {19, 29, 59, "maghrib"},
                                                       {19, 30, 0, "isha"},
                                                       {19, 39, 59, "isha"},
                                                       {19, 40, 0, ""},
                                                       {4, 54, 59, ""},
                                                       {4, 55, 0, "fajr"}}) {
    base::Time now = base::LocalTime(2024, 5, 2, c.hour, c.minute, c.second);
    auto w = SchedulerPeer::CurrentWindow(*sched_, now);
    EXPECT_EQ(w ? w->prayer : "", c.want) << base::ClockHMS(now);
  }
}

TEST_F(SchedulerTest, WindowPastMidnightEndsWithTheDay) {
  Configure([](store::Settings& s) { (*s.durations)["isha"] = 5; });
  timings::DayTimes late = StandardDay();
  late.isha = HM(23, 58);
  Upload("ae-dubai", 2024, 5, {{2, late}, {3, StandardDay()}});
  auto before = SchedulerPeer::CurrentWindow(*sched_, base::LocalTime(2024, 5, 2, 23, 59, 30));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->prayer, "isha");
  EXPECT_EQ(before->end, base::LocalTime(2024, 5, 3, 0, 3));
  EXPECT_FALSE(SchedulerPeer::CurrentWindow(*sched_, base::LocalTime(2024, 5, 3, 0, 1)).has_value());
}

struct SourceCase {
  std::string name;
  std::function<void(SchedulerTest&)> setup;
  std::string want;  // "none", "calculated", or the note of the uploaded table
};

class TodayTableTest : public SchedulerTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(TodayTableTest, PicksTheTableThatCoversToday) {
  GetParam().setup(*this);
  base::Time now = base::LocalTime(2024, 5, 2, 3, 0);
  auto source = SchedulerPeer::TodaySource(*sched_, now);
  std::string got = !source ? "none" : source->first == timings::kCalculated ? "calculated" : source->second;
  EXPECT_EQ(got, GetParam().want);
}

void uploadVersions(SchedulerTest& t) {
  auto day = [](int64_t fajr) {
    timings::DayTimes d = StandardDay();
    d.fajr = fajr;
    return d;
  };
  t.Upload("ae-dubai", 2024, 5, {{2, day(HM(5, 0))}}, "v1");
  t.Upload("ae-dubai", 2024, 5, {{2, day(HM(5, 10))}}, "v2");
  t.Upload("ae-dubai", 2024, 5, {{2, day(HM(5, 20))}}, "v3");
  t.Upload("ae-dubai", 2024, 6, {{2, day(HM(5, 30))}}, "june");
}

INSTANTIATE_TEST_SUITE_P(Sources, TodayTableTest,
                         ::testing::Values(SourceCase{"LatestVersionWins", uploadVersions, "v3"},
                                           SourceCase{"UploadLacksTodayFallbackOn",
                                                      [](SchedulerTest& t) {
                                                        t.Upload("ae-dubai", 2024, 5, {{1, StandardDay()}});
                                                      },
                                                      "calculated"},
                                           SourceCase{"UploadLacksTodayFallbackOff",
                                                      [](SchedulerTest& t) {
                                                        t.Upload("ae-dubai", 2024, 5, {{1, StandardDay()}});
                                                        t.Configure([](store::Settings& s) { s.fallbackCalc = false; });
                                                      },
                                                      "none"},
                                           SourceCase{"NoUploadFallbackOn", [](SchedulerTest&) {}, "calculated"},
                                           SourceCase{"OtherRegionsUploadOnly",
                                                      [](SchedulerTest& t) {
                                                        t.Upload("ae-sharjah", 2024, 5, {{2, StandardDay()}});
                                                        t.Configure([](store::Settings& s) { s.fallbackCalc = false; });
                                                      },
                                                      "none"},
                                           SourceCase{"UnknownRegion",
                                                      [](SchedulerTest& t) {
                                                        t.Upload("ae-dubai", 2024, 5, {{2, StandardDay()}});
                                                        t.Configure(
                                                            [](store::Settings& s) { s.regionId = "xx-nowhere"; });
                                                      },
                                                      "none"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

TEST_F(SchedulerTest, LatestVersionGivesTheWindows) {
  uploadVersions(*this);
  auto got = SchedulerPeer::TodaysWindows(*sched_, base::LocalTime(2024, 5, 2, 3, 0));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].azaan, base::LocalTime(2024, 5, 2, 5, 20));
}

TEST_F(SchedulerTest, CalculatedFallbackGivesTheCalculatedDay) {
  base::Time now = base::LocalTime(2024, 5, 2, 3, 0);
  auto got = SchedulerPeer::TodaysWindows(*sched_, now);
  timings::DayTimes want = *timings::PracticeMonth(*timings::RegionByID("ae-dubai"), 2024, 5).Day(2);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].azaan, base::Add(base::LocalMidnight(now), std::chrono::minutes(want.maghrib)));
}

#ifndef _WIN32
// On the day the clock goes forward at midnight, that midnight never shows: each azaan is still
// the table's clock time of the day, uploaded or calculated.
TEST_F(SchedulerTest, WindowsKeepTheCivilClockOnTheDayItChanges) {
  struct Case {
    const char* zone;
    const char* region;
    int year, month, day;
  } cases[] = {
      {"Africa/Cairo", "eg-cairo", 2026, 4, 24},   // the last Friday of April
      {"Asia/Beirut", "lb-beirut", 2026, 3, 29},   // the last Sunday of March
      {"Asia/Beirut", "lb-beirut", 2026, 10, 25},  // and back, the last Sunday of October
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    dormel::testing::ZoneGuard zone(c.zone);
    Configure([&](store::Settings& s) { s.regionId = c.region; });
    base::Time now = base::LocalTime(c.year, c.month, c.day, 3, 0);
    auto clockOf = [](const base::Time& t) {
      base::Civil civil = base::ToCivil(t);
      return int64_t{civil.hour} * 60 + civil.minute;
    };
    timings::DayTimes calculated = *timings::PracticeMonth(*timings::RegionByID(c.region), c.year, c.month).Day(c.day);
    auto calc = SchedulerPeer::TodaysWindows(*sched_, now);
    ASSERT_EQ(calc.size(), 5u);
    for (size_t i = 0; i < calc.size(); ++i) {
      EXPECT_EQ(clockOf(calc[i].azaan), calculated[timings::PrayerNamed(calc[i].prayer).value()]) << calc[i].prayer;
    }
    Upload(c.region, c.year, c.month, {{c.day, StandardDay()}});
    auto uploaded = SchedulerPeer::TodaysWindows(*sched_, now);
    ASSERT_EQ(uploaded.size(), 5u);
    for (size_t i = 0; i < uploaded.size(); ++i) {
      EXPECT_EQ(clockOf(uploaded[i].azaan), StandardDay()[timings::PrayerNamed(uploaded[i].prayer).value()])
          << uploaded[i].prayer;
      EXPECT_EQ(base::ToCivil(uploaded[i].azaan).day, c.day);
    }
  }
}
#endif

TEST_F(SchedulerTest, CalculatedFallbackFollowsTheUploadedTables) {
  const dormel::testing::Authority& gulf = *dormel::testing::AuthorityNamed("interval");
  const dormel::testing::Authority& shifted = *dormel::testing::AuthorityNamed("shifted");
  timings::Region dubai = *timings::RegionByID("ae-dubai");
  base::Time now = base::LocalTime(2024, 5, 2, 3, 0);
  auto upload = [&](const dormel::testing::Authority& a, const std::string& region, int month) {
    timings::MonthTable t = dormel::testing::AuthorityMonth(a, 2024, month);
    Upload(region, 2024, month, *t.days);
  };
  auto today = [&] {
    std::lock_guard lock(SchedulerPeer::Mu(*sched_));
    return SchedulerPeer::Today(*sched_, now);
  };

  upload(gulf, "ae-dubai", 1);
  timings::Fit fit = timings::FitTables(dubai, store_->Months());
  ASSERT_TRUE(fit.used) << fit.note.text;
  EXPECT_EQ(today(), std::pair(fit.note.text, dormel::testing::AuthorityDay(gulf, 2024, 5, 2)));
  auto status = sched_->CurrentStatus();
  EXPECT_EQ(status.sourceNote, fit.note.text);
  EXPECT_EQ(status.sourceNoteCode, "fitted");
  EXPECT_EQ(status.sourceNoteValues, fit.note.values);
  EXPECT_EQ(fit.note.text.rfind(
                "astronomical approximation, UAE Awqaf practice fitted to the official tables of 2024-01 (", 0),
            0u);

  upload(shifted, "ae-sharjah", 4);  // another region's upload changes nothing here
  EXPECT_EQ(today().first, fit.note.text);

  Configure([](store::Settings& s) { s.regionId = "ae-sharjah"; });
  EXPECT_EQ(today().first.rfind("astronomical approximation, UAE Awqaf practice (not fitted to the official tables of "
                                "2024-04: ",
                                0),
            0u)
      << today().first;
  timings::Region sharjah = *timings::RegionByID("ae-sharjah");
  EXPECT_EQ(today().second, timings::PracticeDate(sharjah, timings::PracticeOf(sharjah), 2024, 5, 2));

  Configure([](store::Settings& s) { s.regionId = "ae-dubai"; });
  upload(shifted, "ae-dubai", 4);  // a table that fits nothing spoils the fit
  EXPECT_EQ(today().first.rfind("astronomical approximation, UAE Awqaf practice (not fitted to the official tables of "
                                "2024-01, 2024-04: ",
                                0),
            0u)
      << today().first;
  EXPECT_EQ(today().second, timings::PracticeDate(dubai, timings::PracticeOf(dubai), 2024, 5, 2));
}

TEST(DaysInMonth, CountsTheDaysOfTheMonth) {
  UseDubaiZone();
  struct Case {
    int64_t year;
    int month, day, want;
  };
  for (const Case& c : std::vector<Case>{
           {2024, 2, 29, 29}, {2023, 2, 10, 28}, {2024, 4, 15, 30}, {2024, 12, 31, 31}, {2024, 5, 1, 31}}) {
    base::Civil at = base::ToCivil(base::LocalTime(c.year, c.month, c.day, 12));
    EXPECT_EQ(base::DaysInMonth(at.year, at.month), c.want) << c.year << "-" << c.month;
  }
}

class TomorrowTest : public SchedulerTest {};

// Late on Thursday 2 May, tomorrow is Friday the 3rd: its own table row, the Jumu'ah window.
TEST_F(TomorrowTest, TomorrowsTimesAndWindows) {
  Configure([](store::Settings& s) { s.jumuahMinutes = 40; });
  timings::DayTimes friday = withIsha(1200);
  Upload("ae-dubai", 2024, 5, {{2, StandardDay()}, {3, friday}});
  clock_->SetWall(base::LocalTime(2024, 5, 2, 22, 0));
  DayPlan plan = sched_->Tomorrow();
  EXPECT_EQ(plan.date, "2024-05-03");
  EXPECT_TRUE(plan.isFriday);
  EXPECT_EQ(plan.source, timings::kOfficialUpload);
  ASSERT_TRUE(plan.times && plan.windows);
  EXPECT_EQ(plan.times->isha, 1200);
  ASSERT_EQ(plan.windows->size(), 5u);
  const WindowInfo& dhuhr = (*plan.windows)[1];
  EXPECT_EQ(base::FormatRFC3339(dhuhr.start), base::FormatRFC3339(base::LocalTime(2024, 5, 3, 12, 14)));
  EXPECT_EQ(base::FormatRFC3339(dhuhr.end), base::FormatRFC3339(base::LocalTime(2024, 5, 3, 12, 55)));
  EXPECT_EQ(base::FormatRFC3339((*plan.windows)[0].azaan), base::FormatRFC3339(base::LocalTime(2024, 5, 3, 5, 0)));
  std::string json = base::ToJsonLine(plan);
  EXPECT_EQ(json.rfind(R"({"date":"2024-05-03","source":"official-upload","sourceNote":"v","sourceNoteCode":"",)"
                       R"("sourceNoteValues":[],"times":{)",
                       0),
            0u)
      << json;
}

// On the last day of a month whose successor has no table, and without the fallback, tomorrow
// has nothing: null times and windows.
TEST_F(TomorrowTest, NothingCoversTomorrow) {
  Configure([](store::Settings& s) { s.fallbackCalc = false; });
  Upload("ae-dubai", 2024, 5, {{31, StandardDay()}});
  clock_->SetWall(base::LocalTime(2024, 5, 31, 21, 0));
  DayPlan plan = sched_->Tomorrow();
  EXPECT_EQ(plan.date, "2024-06-01");
  EXPECT_EQ(base::ToJsonLine(plan),
            "{\"date\":\"2024-06-01\",\"source\":\"\",\"sourceNote\":\"\",\"sourceNoteCode\":\"\","
            "\"sourceNoteValues\":[],\"times\":null,\"windows\":null,\"isFriday\":"
            "false}\n");
}

// A named place's day is read on its own zone: a machine on Dubai's clock mutes at Medina's
// moments for a place in Saudi Arabia, whether the table was uploaded for the place or calculated for it.
TEST_F(SchedulerTest, APlacesWindowsFollowItsOwnZone) {
  Configure([](store::Settings& s) { s.placeId = "sa-109223"; });  // Medina, on UTC+3
  Upload("sa-109223", 2024, 5, {{2, StandardDay()}});
  base::Time now = base::LocalTime(2024, 5, 2, 9, 0);  // 08:00 in Medina
  auto got = SchedulerPeer::TodaysWindows(*sched_, now);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].azaan.utc, base::LocalTime(2024, 5, 2, 6, 0).utc);
  EXPECT_EQ(got[0].azaan.offset, 3 * 3600);
  EXPECT_EQ(got[1].start.utc, base::LocalTime(2024, 5, 2, 13, 14).utc);
  Status st = sched_->CurrentStatus();
  EXPECT_TRUE(st.zoneDiffers);
  EXPECT_EQ(st.place->id, "sa-109223");
  EXPECT_EQ(st.source, timings::kOfficialUpload);

  // Calculated for the place itself, not for Cairo: Aswan lies 1.7° further east, its dhuhr seven minutes earlier.
  Configure([](store::Settings& s) { s.placeId = "eg-359792"; });
  base::Time june = base::LocalTime(2024, 6, 2, 9, 0);
  auto calc = SchedulerPeer::TodaysWindows(*sched_, june);
  ASSERT_EQ(calc.size(), 5u);
  timings::DayTimes aswan =
      *timings::PracticeMonth(timings::RegionOf(*timings::PlaceByID("eg-359792")), 2024, 6).Day(2);
  timings::DayTimes cairo = *timings::PracticeMonth(*timings::RegionByID("eg-cairo"), 2024, 6).Day(2);
  EXPECT_EQ(cairo.dhuhr - aswan.dhuhr, 7);
  base::Civil onPlaceClock = base::ToCivil(calc[1].azaan);
  EXPECT_EQ(int64_t{onPlaceClock.hour} * 60 + onPlaceClock.minute, aswan.dhuhr);

  // The catalogued region alone keeps the machine's clock, as it always has.
  Configure([](store::Settings& s) {
    s.placeId.clear();
    s.regionId = "eg-cairo";
  });
  Upload("eg-cairo", 2024, 5, {{2, StandardDay()}});
  EXPECT_EQ(SchedulerPeer::TodaysWindows(*sched_, now)[0].azaan, base::LocalTime(2024, 5, 2, 5, 0));
  EXPECT_FALSE(sched_->CurrentStatus().zoneDiffers);
}

TEST_F(SchedulerTest, TheUsersMinutesMoveTimesAndWindows) {
  UploadMay();
  Configure([](store::Settings& s) {
    (*s.adjustMinutes)["fajr"] = 2;
    (*s.adjustMinutes)["isha"] = -15;
    s.hijriAdjustDays = 1;
  });
  base::Time now = base::LocalTime(2024, 5, 2, 3, 0);
  auto got = SchedulerPeer::TodaysWindows(*sched_, now);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].azaan, base::LocalTime(2024, 5, 2, 5, 2));
  EXPECT_EQ(got[1].azaan, base::LocalTime(2024, 5, 2, 12, 15));
  EXPECT_EQ(got[4].azaan, base::LocalTime(2024, 5, 2, 19, 35));
  Status st = sched_->CurrentStatus();
  EXPECT_EQ(st.today->fajr, StandardDay().fajr + 2);
  EXPECT_EQ(st.today->sunrise, StandardDay().sunrise);
  EXPECT_EQ(st.adjustMinutes.at("isha"), -15);
  // 2 May 2024 is 23 Shawwal 1445; a day on, 24.
  EXPECT_EQ(st.hijri->day, 24);
}

// A calculated time that may be published a minute later keeps its window a minute longer, so
// that the azaan's last minute is muted either way; an uploaded time is exact.
TEST_F(SchedulerTest, ACalculatedWindowCoversTheMinuteItsTimeMayBeLate) {
  int64_t longer = 0;
  for (int d = 1; d <= 31; ++d) {
    base::Time now = base::LocalTime(2024, 5, d, 3, 0);
    timings::CalculatedDay want = timings::PracticeDay(
        *timings::RegionByID("ae-dubai"), timings::PracticeOf(*timings::RegionByID("ae-dubai")), 2024, 5, d);
    auto got = SchedulerPeer::TodaysWindows(*sched_, now);
    ASSERT_EQ(got.size(), 5u);
    for (const WindowInfo& w : got) {
      timings::DayTime p = timings::PrayerNamed(w.prayer).value();
      int64_t minutes = (w.end.utc - w.azaan.utc) / std::chrono::minutes(1);
      int64_t base = (d == 3 || d == 10 || d == 17 || d == 24 || d == 31) && p == timings::DayTime::Dhuhr ? 30 : 3;
      EXPECT_EQ(minutes, base + want.laterBy[p]) << w.prayer << " on " << d;
      longer += want.laterBy[p];
    }
  }
  EXPECT_GT(longer, 0);
  UploadMay();
  for (const WindowInfo& w : SchedulerPeer::TodaysWindows(*sched_, base::LocalTime(2024, 5, 2, 3, 0))) {
    EXPECT_EQ(w.end.utc - w.azaan.utc, std::chrono::minutes(3)) << w.prayer;
  }
}

// A settings file naming a place that this catalogue lacks runs on its region and says so.
TEST_F(SchedulerTest, APlaceTheCatalogueLacksFallsBackToTheRegion) {
  UploadMay();
  Configure([](store::Settings& s) { s.placeId = "ae-999999999"; });
  Status st = sched_->CurrentStatus();
  EXPECT_EQ(st.source, timings::kOfficialUpload);
  EXPECT_EQ(st.place->id, "ae-dubai");
  ASSERT_TRUE(st.warningCodes);
  EXPECT_EQ(st.warningCodes->back().code, "placeLost");
  EXPECT_EQ(st.warningCodes->back().values, (std::vector<std::string>{"ae-999999999", "Dubai"}));
}

}  // namespace
}  // namespace dormel::scheduler::testing
