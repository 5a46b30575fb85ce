#include <gtest/gtest.h>

#include "support/scheduler_fixture.h"

namespace dormel::scheduler::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class UserTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    UploadMay();
  }
  static base::Time at(int h, int m, int s = 0, int64_t nanos = 0) {
    return base::LocalTime(2024, 5, 2, h, m, s, nanos);
  }
  void beginFajr() {
    TickAt(at(4, 59));
    WaitFade();
  }
  std::string statusJson() { return base::ToJsonLine(sched_->CurrentStatus()); }
};

TEST_F(UserTest, SnoozeHoldsOffWindowsUntilItEnds) {
  timings::DayTimes day = StandardDay();
  day.asr = HM(14, 20);
  Upload("ae-dubai", 2024, 5, {{2, day}});
  clock_->SetWall(at(14, 5, 10, 500'000'000));
  sched_->Snooze(30min);
  EXPECT_THAT(Events(), ElementsAre("snooze: snoozed for 30m0s (until 14:35)"));
  EXPECT_EQ(sched_->CurrentStatus().snoozedUntil, at(14, 35, 10, 500'000'000));
  TickEverySecond(at(14, 19), at(14, 20, 30));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(UserTest, SnoozeSpansAreWrittenWithUnits) {
  for (base::Nanos span : {base::Nanos(1min), base::Nanos(2h), base::Nanos(24h)}) sched_->Snooze(span);
  EXPECT_THAT(Events(),
              ElementsAre("snooze: snoozed for 1m0s (until 03:01)", "snooze: snoozed for 2h0m0s (until 05:00)",
                          "snooze: snoozed for 24h0m0s (until 03:00)"));
}

TEST_F(UserTest, ShortSnoozeInTheLeadMinuteLetsTheWindowBeginAfterwards) {
  clock_->SetWall(at(4, 59, 10));
  sched_->Snooze(1min);
  TickEverySecond(at(4, 59, 11), at(5, 0, 9));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  TickAt(at(5, 0, 10));
  EXPECT_TRUE(store_->MuteState().active);
}

TEST_F(UserTest, SnoozeDuringAWindowRestoresAtOnce) {
  audio_->Set(0.8f, false);
  beginFajr();
  clock_->SetWall(at(5, 0));
  audio_->ClearCalls();
  sched_->Snooze(30min);
  WaitFade();
  // Unmuted at silence, then twenty even steps up to 80 %, as float levels print.
  EXPECT_THAT(
      audio_->Calls(),
      ElementsAre("SetMute(false)", "SetVolume(0)", "SetVolume(0.04)", "SetVolume(0.08)", "SetVolume(0.120000005)",
                  "SetVolume(0.16)", "SetVolume(0.2)", "SetVolume(0.24000001)", "SetVolume(0.28)", "SetVolume(0.32)",
                  "SetVolume(0.36)", "SetVolume(0.4)", "SetVolume(0.44)", "SetVolume(0.48000002)",
                  "SetVolume(0.52000004)", "SetVolume(0.56)", "SetVolume(0.6)", "SetVolume(0.64)", "SetVolume(0.68)",
                  "SetVolume(0.72)", "SetVolume(0.76)", "SetVolume(0.8)"));
  EXPECT_THAT(Events(), ElementsAre(StartsWith("mute: fajr"), "snooze: snoozed for 30m0s (until 05:30)",
                                    "restore: snoozed during active window — restored to 80% (muted=false)"));
  Status s = sched_->CurrentStatus();
  EXPECT_FALSE(s.active.has_value());
  EXPECT_FALSE(s.overridden);
  EXPECT_TRUE(s.snoozedUntil.has_value());
  EXPECT_FALSE(store_->MuteState().active);
  audio_->ClearCalls();
  TickAt(at(5, 0, 1));  // still inside the window, but snoozed
  EXPECT_THAT(audio_->Calls(), IsEmpty());
}

TEST_F(UserTest, SnoozeLeavesAnOverriddenWindowRunning) {
  beginFajr();
  audio_->Set(0.3f, false);
  TickAt(at(5, 0));
  clock_->SetWall(at(5, 0, 30));
  sched_->Snooze(30min);
  Status s = sched_->CurrentStatus();
  ASSERT_TRUE(s.active.has_value());
  EXPECT_EQ(s.active->prayer, "fajr");
  EXPECT_TRUE(s.overridden);
  TickAt(at(5, 3, 1));
  EXPECT_THAT(Events(),
              ElementsAre(StartsWith("mute: fajr"), StartsWith("override: "), "snooze: snoozed for 30m0s (until 05:30)",
                          "restore: fajr window ended (user had overridden; nothing to restore)"));
  EXPECT_EQ(audio_->Volume(), 0.3f);
}

TEST_F(UserTest, CancelSnoozeLogsOnlyWhenASnoozeIsRunning) {
  clock_->SetWall(at(4, 58));
  sched_->CancelSnooze();  // none
  sched_->Snooze(1min);
  clock_->SetWall(at(4, 59, 30));
  sched_->CancelSnooze();  // already over
  EXPECT_FALSE(sched_->CurrentStatus().snoozedUntil.has_value());
  sched_->Snooze(30min);
  sched_->CancelSnooze();  // running
  EXPECT_FALSE(sched_->CurrentStatus().snoozedUntil.has_value());
  EXPECT_THAT(Events(), ElementsAre("snooze: snoozed for 1m0s (until 04:59)", "snooze: snoozed for 30m0s (until 05:29)",
                                    "snooze: snooze cancelled"));
  TickAt(at(4, 59, 31));  // the schedule is armed again
  EXPECT_TRUE(store_->MuteState().active);
}

TEST_F(UserTest, TestCycleRunsAnEightSecondWindow) {
  clock_->SetWall(at(10, 0, 0, 500'000'000));
  sched_->Snooze(30min);  // a snooze does not stop a test
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  WaitFade();
  EXPECT_TRUE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.0f);
  Status s = sched_->CurrentStatus();
  ASSERT_TRUE(s.active.has_value());
  EXPECT_EQ(s.active->prayer, "test");
  EXPECT_EQ(s.active->start, at(10, 0, 0, 500'000'000));
  EXPECT_EQ(s.active->end, at(10, 0, 8, 500'000'000));
  EXPECT_EQ(s.windows.count("test"), 0u);
  EXPECT_TRUE(store_->MuteState().active);
  TickAt(at(10, 0, 8, 500'000'000));
  EXPECT_TRUE(store_->MuteState().active);
  TickAt(at(10, 0, 9));
  WaitFade();
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_THAT(Events(),
              ElementsAre(StartsWith("snooze: "),
                          "mute: test: fading out on \"Speakers\" (was 62%, muted=false), restoring at 10:00:08",
                          "restore: test window complete — restored to 62% (muted=false)"));
}

TEST_F(UserTest, TestCycleIsRefusedWhileAWindowIsActive) {
  beginFajr();
  audio_->ClearCalls();
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(sched_->CurrentStatus().active->prayer, "fajr");
}

TEST_F(UserTest, TestCycleWithUnreadableAudioOnlyLogsTheError) {
  audio_->FailSnapshot("no output device");
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  EXPECT_THAT(Events(), ElementsAre("error: cannot read audio state, skipping test window: no output device"));
  EXPECT_FALSE(sched_->CurrentStatus().active.has_value());
}

TEST_F(UserTest, TestCycleAfterShutdownDoesNothing) {
  sched_->Shutdown();
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  EXPECT_THAT(audio_->Calls(), ElementsAre("Close"));
}

TEST_F(UserTest, UnmuteNowGivesTheSoundBackAtOnceAndStandsDownUntilTheEnd) {
  audio_->Set(0.8f, false);
  beginFajr();
  clock_->SetWall(at(5, 0));
  audio_->ClearCalls();
  ASSERT_TRUE(sched_->UnmuteNow().has_value());
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(false)", "SetVolume(0.8)"));
  EXPECT_FALSE(store_->MuteState().active);
  Status s = sched_->CurrentStatus();
  EXPECT_TRUE(s.overridden);
  ASSERT_TRUE(s.unmutedWindow.has_value());
  EXPECT_EQ(s.unmutedWindow->prayer, "fajr");
  EXPECT_EQ(sched_->UnmuteNow().error().message, "nothing is muted");
  audio_->ClearCalls();
  TickEverySecond(at(5, 0, 1), at(5, 3, 1));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_THAT(Events(), ElementsAre(StartsWith("mute: fajr"),
                                    "override: user chose Unmute now during fajr window — restored to 80% "
                                    "(muted=false), standing down until 05:03",
                                    "restore: fajr window ended (user had overridden; nothing to restore)"));
}

TEST_F(UserTest, UnmuteNowDuringTheFadeOutStopsIt) {
  Configure([](store::Settings& s) { s.fadeSeconds = 2; });
  audio_->Set(0.5f, true);
  TickAt(at(4, 59));
  ASSERT_TRUE(sched_->UnmuteNow().has_value());
  WaitFade();
  EXPECT_EQ(audio_->Volume(), 0.5f);
  EXPECT_TRUE(audio_->Muted());  // the user's own mute, as it was
}

TEST_F(UserTest, UnmuteNowThatCannotReachTheOutputKeepsTheWindow) {
  beginFajr();
  audio_->FailMute("the output refused");
  EXPECT_EQ(sched_->UnmuteNow().error().message, "the sound could not be put back: the output refused");
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_FALSE(sched_->CurrentStatus().overridden);
}

TEST_F(UserTest, MuteNowMutesAWindowThatDidNotMute) {
  struct Case {
    std::string why;
    std::function<void()> before;
  };
  const std::vector<Case> cases = {
      {"a late start", [] {}},
      {"a snooze", [this] { sched_->Snooze(10min); }},
      {"the user's unmute",
       [this] {
         beginFajr();
         audio_->Set(0.3f, false);
         TickAt(at(5, 0, 30));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Restart(at(4, 58));
    audio_->Set(0.3f, false);
    c.before();
    TickAt(at(5, 1));
    ASSERT_TRUE(sched_->CurrentStatus().unmutedWindow.has_value());
    ASSERT_TRUE(sched_->MuteNow().has_value());
    WaitFade();
    EXPECT_TRUE(audio_->Muted());
    Status s = sched_->CurrentStatus();
    EXPECT_FALSE(s.overridden);
    EXPECT_FALSE(s.unmutedWindow.has_value());
    EXPECT_EQ(sched_->MuteNow().error().message, "already muted");
    TickEverySecond(at(5, 1, 1), at(5, 3, 1));
    WaitFade();
    EXPECT_EQ(audio_->Volume(), 0.3f);
    EXPECT_FALSE(audio_->Muted());
    EXPECT_FALSE(store_->MuteState().active);
  }
}

TEST_F(UserTest, MuteNowOutsideAWindowIsRefused) {
  clock_->SetWall(at(10, 0));
  EXPECT_EQ(sched_->MuteNow().error().message, "no prayer window is in force");
  EXPECT_THAT(audio_->Calls(), IsEmpty());
}

TEST_F(UserTest, SkipNextPassesOneWindowThenMutesAsUsual) {
  clock_->SetWall(at(4, 0));
  base::Result<WindowInfo> skipped = sched_->SkipNext();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->prayer, "fajr");
  EXPECT_EQ(skipped->start, at(4, 59));
  EXPECT_EQ(sched_->CurrentStatus().skipping->prayer, "fajr");
  TickEverySecond(at(4, 58, 59), at(5, 3, 1));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_FALSE(sched_->CurrentStatus().skipping.has_value());
  TickAt(at(12, 14));
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_THAT(Events(),
              ElementsAre("skip: fajr window at 04:59 will be skipped — the ones after it mute as usual",
                          "skip: fajr window skipped, as asked — not muted until 05:03", StartsWith("mute: dhuhr")));
}

TEST_F(UserTest, SkipNextAfterIshaIsTomorrowsFajrAndCanBeCancelled) {
  clock_->SetWall(at(21, 0));
  base::Result<WindowInfo> skipped = sched_->SkipNext();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->start, base::LocalTime(2024, 5, 3, 4, 59));
  sched_->CancelSkip();
  EXPECT_FALSE(sched_->CurrentStatus().skipping.has_value());
  TickAt(base::LocalTime(2024, 5, 3, 4, 59));
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_EQ(Events()[1], "skip: skip of fajr window cancelled");
}

TEST_F(UserTest, SkipNextWithoutTimingsIsRefused) {
  Restart(base::LocalTime(2024, 7, 1, 10, 0));
  Configure([](store::Settings& s) { s.fallbackCalc = false; });
  EXPECT_EQ(sched_->SkipNext().error().message, "no prayer times are known for today or tomorrow");
}

// Exact status bodies; their times are written with the local zone's offset.
class StatusJsonTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    if (base::LocalOffsetAt(base::LocalTime(2024, 5, 2).utc) != 4 * 3600) GTEST_SKIP() << "needs a +04:00 zone";
  }
};

TEST_F(StatusJsonTest, DayWithoutTimings) {
  Configure([](store::Settings& s) { s.fallbackCalc = false; });
  clock_->SetWall(base::LocalTime(2024, 5, 2, 10, 0, 0, 250'000'000));
  EXPECT_EQ(
      base::ToJsonLine(sched_->CurrentStatus()),
      R"({"now":"2024-05-02T10:00:00.25+04:00","region":"ae-dubai","source":"","sourceNote":"","sourceNoteCode":"",)"
      R"("sourceNoteValues":[],"today":null,)"
      R"("active":null,"next":null,"snoozedUntil":null,"overridden":false,"warnings":["No timings for today. )"
      R"(Upload this month's official table, or enable the calculated fallback in settings."],"isFriday":false,)"
      R"("windows":{},"hijri":{"year":1445,"month":10,"day":23},"mutePending":false,"owedRestores":[],)"
      R"("warningCodes":[{"code":"noTimings","values":[]}],"unmutedWindow":null,"skipping":null,"heldForCall":null,)"
      R"("place":{"id":"ae-dubai","name":"Dubai","nameAr":"دبي","country":"ae","lat":25.2048,"lon":55.2708,)"
      R"("zone":"Asia/Dubai","authority":"UAE Awqaf"},"placeUnconfirmed":false,"zoneDiffers":false,)"
      R"("adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0}})"
      "\n");
}

TEST_F(StatusJsonTest, DayOnAnOfficialTableDuringATestCycle) {
  UploadMay();
  clock_->SetWall(base::LocalTime(2024, 5, 2, 10, 0, 0, 250'000'000));
  sched_->Snooze(90s);
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  EXPECT_EQ(
      base::ToJsonLine(sched_->CurrentStatus()),
      R"({"now":"2024-05-02T10:00:00.25+04:00","region":"ae-dubai","source":"official-upload","sourceNote":"v",)"
      R"("sourceNoteCode":"","sourceNoteValues":[],)"
      R"("today":{"fajr":300,"sunrise":370,"dhuhr":735,"asr":940,"maghrib":1110,"isha":1190},)"
      R"("active":{"prayer":"test","start":"2024-05-02T10:00:00.25+04:00","azaan":"2024-05-02T10:00:00.25+04:00",)"
      R"("end":"2024-05-02T10:00:08.25+04:00"},)"
      R"("next":{"prayer":"dhuhr","start":"2024-05-02T12:14:00+04:00","azaan":"2024-05-02T12:15:00+04:00",)"
      R"("end":"2024-05-02T12:18:00+04:00"},"snoozedUntil":"2024-05-02T10:01:30.25+04:00","overridden":false,)"
      R"("warnings":null,"isFriday":false,"windows":{"asr":[1714649940,1714650180],)"
      R"("dhuhr":[1714637640,1714637880],"fajr":[1714611540,1714611780],"isha":[1714664940,1714665180],)"
      R"("maghrib":[1714660140,1714660380]},"hijri":{"year":1445,"month":10,"day":23},"mutePending":false,"owedRestores":[],)"
      R"("warningCodes":null,"unmutedWindow":null,"skipping":null,"heldForCall":null,)"
      R"("place":{"id":"ae-dubai","name":"Dubai","nameAr":"دبي","country":"ae","lat":25.2048,"lon":55.2708,)"
      R"("zone":"Asia/Dubai","authority":"UAE Awqaf"},"placeUnconfirmed":true,"zoneDiffers":false,)"
      R"("adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0}})"
      "\n");
}

TEST_F(SchedulerTest, CalculatedDayNearMonthEndWarnsInOrder) {
  clock_->SetWall(base::LocalTime(2024, 3, 29, 9, 0));
  Status s = sched_->CurrentStatus();
  EXPECT_EQ(s.source, "calculated");
  EXPECT_EQ(s.sourceNote, "astronomical approximation, UAE Awqaf practice");
  std::string json = base::ToJsonLine(s);
  EXPECT_NE(json.find(R"("warnings":["Running on CALCULATED times (unofficial). Official awqaf tables include )"
                      R"(deliberate offsets — upload this month's official table.","No official table covers 30 Mar )"
                      R"(yet — upload next month's table before rollover."],)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("warningCodes":[{"code":"calculated","values":[]},)"
                      R"({"code":"nextMonthMissing","values":["30","3"]}])"),
            std::string::npos)
      << json;
}

TEST_F(SchedulerTest, ADayThatTheOfficialTableLacksIsNamedInsteadOfAskingForATable) {
  Upload("ae-dubai", 2024, 3, {{1, StandardDay()}, {3, StandardDay()}});  // March without its 2nd
  clock_->SetWall(base::LocalTime(2024, 3, 2, 9, 0));
  Status s = sched_->CurrentStatus();
  EXPECT_EQ(s.source, "calculated");
  std::string json = base::ToJsonLine(s);
  EXPECT_NE(json.find(R"("warnings":["Today (2 Mar) is missing from this month's official table — running on )"
                      R"(CALCULATED times (unofficial). Upload the table again with every day."],)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("warningCodes":[{"code":"todayMissing","values":["2","3"]}],)"), std::string::npos) << json;

  clock_->SetWall(base::LocalTime(2024, 3, 3, 9, 0));
  s = sched_->CurrentStatus();
  EXPECT_EQ(s.source, "official-upload");
  EXPECT_FALSE(s.warningCodes.has_value());
}

TEST_F(SchedulerTest, LastThreeDaysOfTheMonthLookForTomorrowsOfficialTable) {
  std::map<int64_t, timings::DayTimes> april;
  for (int d = 1; d <= 30; ++d) {
    if (d != 28) april[d] = StandardDay();
  }
  Upload("ae-dubai", 2024, 4, april);
  struct Case {
    int month, day;
    std::vector<std::string> warnings;
  };
  const std::string may1 = "No official table covers 1 May yet — upload next month's table before rollover.";
  // The 27th is not checked (tomorrow is missing); on the 29th the 30th is covered.
  for (const Case& c : std::vector<Case>{{4, 27, {}}, {4, 29, {}}, {4, 30, {may1}}}) {
    clock_->SetWall(base::LocalTime(2024, c.month, c.day, 9, 0));
    Status s = sched_->CurrentStatus();
    EXPECT_EQ(s.warnings.value_or(std::vector<std::string>{}), c.warnings) << c.day;
    EXPECT_EQ(s.warnings.has_value(), !c.warnings.empty());
  }
  Upload("ae-dubai", 2024, 5, {{2, StandardDay()}});  // May without its first day
  EXPECT_EQ(sched_->CurrentStatus().warnings, std::vector<std::string>{may1});
  Upload("ae-dubai", 2024, 5, {{1, StandardDay()}});
  EXPECT_FALSE(sched_->CurrentStatus().warnings.has_value());
}

TEST_F(UserTest, NextIsTheFirstWindowStillAhead) {
  struct Case {
    base::Time now;
    std::string next;
  };
  for (const Case& c : std::vector<Case>{
           {at(3, 0), "fajr"}, {at(4, 59), "dhuhr"}, {at(19, 48, 59), "isha"}, {at(19, 49), ""}, {at(23, 59), ""}}) {
    clock_->SetWall(c.now);
    Status s = sched_->CurrentStatus();
    EXPECT_EQ(s.next ? s.next->prayer : "", c.next) << base::ClockHMS(c.now);
    EXPECT_EQ(s.windows.size(), 5u);
  }
}

TEST_F(UserTest, FridayShowsTheJumuahWindow) {
  clock_->SetWall(base::LocalTime(2024, 5, 3, 9, 0));
  Status s = sched_->CurrentStatus();
  EXPECT_TRUE(s.isFriday);
  base::Time azaan = base::LocalTime(2024, 5, 3, 12, 15);
  EXPECT_EQ(s.windows["dhuhr"][1] - s.windows["dhuhr"][0], 31 * 60);
  EXPECT_EQ(s.windows["dhuhr"][1],
            std::chrono::floor<std::chrono::seconds>(azaan.utc).time_since_epoch().count() + 1800);
  clock_->SetWall(base::LocalTime(2024, 5, 2, 9, 0));
  EXPECT_FALSE(sched_->CurrentStatus().isFriday);
}

}  // namespace
}  // namespace dormel::scheduler::testing
