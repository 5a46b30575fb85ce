#include <gtest/gtest.h>

#include <filesystem>

#include "support/scheduler_fixture.h"

namespace dormel::scheduler::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Fajr at 05:00 on 2 May 2024 with the defaults: lead 1, duration 3, fade 5.
class CycleTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    UploadMay();
  }
  base::Time at(int h, int m, int s = 0) { return base::LocalTime(2024, 5, 2, h, m, s); }
  // Begins fajr's window at 04:59:00 and lets its fade-out run to the end.
  void beginFajr() {
    TickAt(at(4, 59));
    WaitFade();
  }
};

TEST_F(CycleTest, FadesOutMutesAndRestoresAtTheEnd) {
  TickAt(at(4, 58, 59));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  beginFajr();
  // Twenty even steps from 62 % down to silence, as float levels print.
  EXPECT_THAT(audio_->Calls(),
              ElementsAre("Snapshot", "SetVolume(0.589)", "SetVolume(0.558)", "SetVolume(0.527)", "SetVolume(0.496)",
                          "SetVolume(0.465)", "SetVolume(0.43400002)", "SetVolume(0.403)", "SetVolume(0.372)",
                          "SetVolume(0.34100002)", "SetVolume(0.31)", "SetVolume(0.27899998)", "SetVolume(0.248)",
                          "SetVolume(0.21699998)", "SetVolume(0.18599999)", "SetVolume(0.155)", "SetVolume(0.12400001)",
                          "SetVolume(0.092999995)", "SetVolume(0.062000036)", "SetVolume(0.031000018)", "SetVolume(0)",
                          "SetMute(true)"));
  EXPECT_THAT(clock_->Slept(), ElementsAreArray(std::vector<base::Nanos>(20, 250ms)));
  store::MuteState rec = store_->MuteState();
  EXPECT_TRUE(rec.active);
  EXPECT_EQ(rec.prayer, "fajr");
  EXPECT_EQ(rec.prevVolume, 0.62f);
  EXPECT_FALSE(rec.prevMuted);
  EXPECT_EQ(rec.windowEnd, at(5, 3));
  EXPECT_EQ(rec.device, "Speakers");
  EXPECT_EQ(rec.deviceId, "speakers");  // the endpoint's lasting identifier

  audio_->ClearCalls();
  TickEverySecond(at(4, 59, 1), at(5, 3));  // the end itself still lies inside
  EXPECT_THAT(audio_->Calls(), ::testing::Each("IsMuted"));
  audio_->ClearCalls();
  TickAt(base::Add(at(5, 3), 1ns));
  WaitFade();
  EXPECT_THAT(audio_->Calls(),
              ElementsAreArray(Concat({{"IsMuted", "SetMute(false)", "SetVolume(0)"}, FadeCalls(0, 0.62f)})));
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_FALSE(audio_->Muted());
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_THAT(Events(),
              ElementsAre("mute: fajr: fading out on \"Speakers\" (was 62%, muted=false), restoring at 05:03:00",
                          "restore: fajr window complete — restored to 62% (muted=false)"));
  // The same two in codes: the restore's code is its reason's, its values the reason's and then
  // the level and the flag put back.
  std::vector<store::Event> coded = store_->Events(2);
  ASSERT_EQ(coded.size(), 2u);
  EXPECT_EQ(coded[1].code, "fadingOut");
  EXPECT_EQ(coded[1].values, (std::vector<std::string>{"fajr", "\"Speakers\"", "62", "false", "05:03:00"}));
  EXPECT_EQ(coded[0].code, "windowCompleteRestored");
  EXPECT_EQ(coded[0].values, (std::vector<std::string>{"fajr", "62", "false"}));
}

// A closing mute that fails leaves the output unmuted at the fade's zero: the ticks after it mute
// again rather than take the unmuted output for the user's choice, and the end puts the level back.
TEST_F(CycleTest, AClosingMuteThatFailsIsRetriedNotTakenForTheUser) {
  audio_->FailMute("device busy");
  beginFajr();
  EXPECT_FALSE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.0f);
  audio_->ClearCalls();
  TickAt(at(4, 59, 1));
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(true)"));
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_TRUE(sched_->CurrentStatus().mutePending);
  audio_->FailMute(std::nullopt);
  TickAt(at(4, 59, 2));
  EXPECT_TRUE(audio_->Muted());
  EXPECT_FALSE(sched_->CurrentStatus().mutePending);
  audio_->ClearCalls();
  TickAt(at(4, 59, 3));
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted"));
  TickAt(base::Add(at(5, 3), 1ns));
  WaitFade();
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_FALSE(audio_->Muted());
  EXPECT_THAT(Events(),
              ElementsAre("mute: fajr: fading out on \"Speakers\" (was 62%, muted=false), restoring at 05:03:00",
                          "warn: output not muted yet (fajr window): device busy — retrying",
                          "restore: fajr window complete — restored to 62% (muted=false)"));
}

TEST_F(CycleTest, MuteEventQuotesTheDeviceName) {
  audio_->SetDevice("Bose \"QC\" \\ 45\tHeadphones");
  beginFajr();
  EXPECT_EQ(Events().back(),
            "mute: fajr: fading out on \"Bose \\\"QC\\\" \\\\ 45\\tHeadphones\" (was 62%, muted=false), "
            "restoring at 05:03:00");
}

TEST_F(CycleTest, BeginsOnlyUpToThirtySecondsAfterTheAzaan) {
  struct Case {
    int h, m, s;
    bool begins;
  };
  for (const Case& c : std::vector<Case>{{4, 58, 59, false},
                                         {4, 59, 0, true},
                                         {5, 0, 20, true},
                                         {5, 0, 30, true},
                                         {5, 0, 31, false},
                                         {5, 2, 59, false},
                                         {5, 3, 0, false}}) {
    Restart(at(c.h, c.m, c.s));
    TickAt(at(c.h, c.m, c.s));
    WaitFade();
    EXPECT_EQ(store_->MuteState().active, c.begins) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(audio_->Muted(), c.begins);
    (void)store_->ClearMuteState();
  }
}

TEST_F(CycleTest, EndpointMutedBeforeStaysMutedWithItsLevelBack) {
  audio_->Set(0.8f, true);
  beginFajr();
  EXPECT_THAT(audio_->Calls(), ElementsAreArray(Concat({{"Snapshot"}, FadeCalls(0.8f, 0), {"SetMute(true)"}})));
  audio_->ClearCalls();
  TickAt(at(5, 3, 1));
  WaitFade();
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted", "SetMute(true)", "SetVolume(0.8)"));
  EXPECT_TRUE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.8f);
  EXPECT_EQ(Events().back(), "restore: fajr window complete — restored to 80% (muted=true)");
}

TEST_F(CycleTest, FadeTimeZeroActsAtOnce) {
  Configure([](store::Settings& s) { s.fadeSeconds = 0; });
  beginFajr();
  EXPECT_THAT(audio_->Calls(), ElementsAre("Snapshot", "SetVolume(0)", "SetMute(true)"));
  audio_->ClearCalls();
  TickAt(at(5, 3, 1));
  WaitFade();
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted", "SetMute(false)", "SetVolume(0)", "SetVolume(0.62)"));
  EXPECT_THAT(clock_->Slept(), IsEmpty());
}

TEST_F(CycleTest, RestoreUsesTheFadeTimeSetAtThatMoment) {
  beginFajr();
  Configure([](store::Settings& s) { s.fadeSeconds = 2; });
  TickAt(at(5, 3, 1));
  WaitFade();
  std::vector<base::Nanos> slept = clock_->Slept();
  ASSERT_EQ(slept.size(), 40u);
  EXPECT_EQ(slept.back(), 100ms);
}

TEST_F(CycleTest, UserUnmutingStandsTheSchedulerDown) {
  beginFajr();
  audio_->Set(0.3f, false);  // the user takes the sound back
  audio_->ClearCalls();
  TickAt(at(5, 0));
  TickAt(at(5, 0, 1));
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted"));  // asked once, then left alone
  EXPECT_FALSE(store_->MuteState().active);
  TickEverySecond(at(5, 2, 59), at(5, 3, 1));
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted"));
  EXPECT_EQ(audio_->Volume(), 0.3f);
  EXPECT_THAT(Events(), ElementsAre(::testing::StartsWith("mute: fajr"),
                                    "override: user unmuted during fajr window — standing down, their choice wins",
                                    "restore: fajr window ended (user had overridden; nothing to restore)"));
}

TEST_F(CycleTest, UnreadableAudioSkipsTheWindowOneErrorPerTick) {
  audio_->FailSnapshot("no output device");
  TickEverySecond(at(4, 58, 50), at(5, 1, 0));
  std::vector<std::string> events = Events();
  EXPECT_EQ(events.size(), 91u);  // 04:59:00 to 05:00:30
  EXPECT_THAT(events, ::testing::Each("error: cannot read audio state, skipping fajr window: no output device"));
  EXPECT_THAT(audio_->Calls(), ::testing::Each("Snapshot"));
  EXPECT_FALSE(store_->MuteState().active);
}

TEST_F(CycleTest, UnwritableRecordLeavesTheAudioAlone) {
  std::filesystem::create_directory(std::filesystem::path(dir_.Path()) / "state.json.tmp");
  TickAt(at(4, 59));
  TickAt(at(4, 59, 1));
  EXPECT_THAT(audio_->Calls(), ElementsAre("Snapshot", "Snapshot"));
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_THAT(events[0], ::testing::StartsWith("error: state.json could not be saved: open "));
  EXPECT_THAT(events[1], ::testing::StartsWith("error: cannot persist mute state, skipping fajr window: "));
  EXPECT_GT(events[1].size(), std::string("error: cannot persist mute state, skipping fajr window: ").size());
  EXPECT_THAT(events[2], ::testing::StartsWith("error: cannot persist mute state, skipping fajr window: "));
}

TEST_F(CycleTest, ShutdownDuringAWindowRestoresBeforeClosing) {
  beginFajr();
  audio_->ClearCalls();
  sched_->Shutdown();
  EXPECT_THAT(audio_->Calls(),
              ElementsAreArray(Concat({{"SetMute(false)", "SetVolume(0)"}, FadeCalls(0, 0.62f), {"Close"}})));
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_EQ(Events().back(), "restore: app shutting down — restored to 62% (muted=false)");
}

TEST_F(CycleTest, ShutdownLeavesAnOverriddenWindowAlone) {
  beginFajr();
  audio_->Set(0.3f, false);
  TickAt(at(5, 0));
  audio_->ClearCalls();
  sched_->Shutdown();
  EXPECT_THAT(audio_->Calls(), ElementsAre("Close"));
  EXPECT_EQ(Events().back(), "override: user unmuted during fajr window — standing down, their choice wins");
}

TEST_F(CycleTest, TicksAfterShutdownDoNothing) {
  sched_->Shutdown();
  audio_->ClearCalls();
  TickAt(at(4, 59));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(SchedulerTest, RecoverOrphanRestoresTheRecordedStateAndEmptiesTheRecord) {
  store::MuteState rec{true, "maghrib", 0.42f, false, base::LocalTime(2024, 5, 1, 19, 6), "Speakers", "speakers", {}};
  ASSERT_TRUE(store_->SaveMuteState(rec).has_value());
  sched_->RecoverOrphan();
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(false)", "SetVolume(0.42)"));
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_THAT(Events(),
              ElementsAre("warn: found orphaned mute from previous run (window ended 19:06:00) — restoring audio",
                          "restore: audio restored after unclean shutdown (volume 42%, muted=false)"));
}

// At log-in the audio server may not be up yet: the record stays, and the ticks retry until the
// audio is really back.
TEST_F(SchedulerTest, RecoverOrphanKeepsTheRecordUntilTheAudioIsBack) {
  store::MuteState rec{true, "maghrib", 0.42f, false, base::LocalTime(2024, 5, 1, 19, 6), "Speakers", "speakers", {}};
  ASSERT_TRUE(store_->SaveMuteState(rec).has_value());
  audio_->Set(0, true);
  audio_->FailMute("connection refused");
  sched_->RecoverOrphan();
  for (int s = 1; s <= 3; ++s) TickAt(base::LocalTime(2024, 5, 2, 3, 0, s));
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_TRUE(audio_->Muted());
  audio_->FailMute(std::nullopt);
  TickAt(base::LocalTime(2024, 5, 2, 3, 0, 4));
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_FALSE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.42f);
  EXPECT_THAT(Events(),
              ElementsAre("warn: found orphaned mute from previous run (window ended 19:06:00) — restoring audio",
                          "warn: audio not restored yet (unclean shutdown): connection refused — retrying",
                          "restore: audio restored after unclean shutdown (volume 42%, muted=false)"));
}

TEST_F(SchedulerTest, RecoverOrphanWithoutARecordDoesNothing) {
  sched_->RecoverOrphan();
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(SchedulerTest, TickGapIsReportedInWholeSeconds) {
  struct Case {
    base::Nanos gap;
    std::string want;  // "" for no event
  };
  for (const Case& c : std::vector<Case>{{20min, "20m0s"},
                                         {20min + 499ms, "20m0s"},
                                         {20min + 500ms, "20m1s"},
                                         {10s, ""},
                                         {10s + 1ns, "10s"},
                                         {2h + 5s, "2h0m5s"}}) {
    Restart(base::LocalTime(2024, 5, 2, 3, 0));
    TickAt(base::LocalTime(2024, 5, 2, 3, 0, 1));
    clock_->Advance(c.gap);
    SchedulerPeer::Tick(*sched_, clock_->Now());
    std::vector<std::string> events = Events();
    if (c.want.empty()) {
      EXPECT_TRUE(events.empty()) << base::FormatSpan(c.gap);
    } else {
      ASSERT_FALSE(events.empty()) << base::FormatSpan(c.gap);
      EXPECT_EQ(events.back(), "warn: tick gap of " + c.want + " detected (sleep/resume)");
    }
    std::filesystem::remove(std::filesystem::path(dir_.Path()) / "events.log");
  }
}

TEST_F(SchedulerTest, GapIsMeasuredOnTheClockThatCountsThroughSleep) {
  TickAt(base::LocalTime(2024, 5, 2, 3, 0, 1));
  clock_->JumpWall(1h);  // the wall clock is set forward; no time passed
  clock_->Advance(1s);
  SchedulerPeer::Tick(*sched_, clock_->Now());
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(CycleTest, WindowThatEndedDuringSleepIsRestoredAtTheFirstTick) {
  beginFajr();
  TickAt(at(5, 0));
  clock_->Advance(20min);
  SchedulerPeer::Tick(*sched_, clock_->Now());
  WaitFade();
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "warn: tick gap of 20m0s detected (sleep/resume)");
  EXPECT_EQ(events[2], "restore: fajr window complete — restored to 62% (muted=false)");
}

// The wall clock moved while the fajr window (04:59 to 05:03) runs or just after: the output is
// never muted for longer than the window's four minutes, and the window begins once.
TEST_F(CycleTest, AClockThatJumpsNeitherLengthensNorRepeatsTheWindow) {
  struct Case {
    std::string name;
    base::Time jumpAt;  // the last tick before the jump
    base::Nanos jump;
    base::Time until;  // ticks go on up to this wall time
  };
  const std::vector<Case> cases = {
      {"set back an hour during the window", at(5, 0), -1h, at(5, 10)},
      {"set back two minutes during the window", at(5, 2), -2min, at(5, 10)},
      {"set forward an hour during the window", at(5, 0), 1h, at(6, 10)},
      {"set back an hour after the window", at(5, 5), -1h, at(5, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.File("events.log"));
    Restart(at(4, 58));
    beginFajr();
    int mutedTicks = 1;  // the tick that began it
    base::Time wall = at(4, 59);
    bool jumped = false;
    while (wall < c.until) {
      wall = base::Add(wall, 1s);
      if (!jumped && wall > c.jumpAt) {
        wall = base::Add(wall, c.jump);
        jumped = true;
      }
      TickAt(wall);
      if (sched_->CurrentStatus().active) ++mutedTicks;
    }
    WaitFade();
    EXPECT_LE(mutedTicks, 241);  // its end, four minutes after the tick that began it, still lies inside
    EXPECT_GT(mutedTicks, c.jump > 0s ? 60 : 240);
    int begun = 0, restored = 0;
    for (const std::string& e : Events()) {
      begun += e.starts_with("mute: fajr: fading out");
      restored += e == "restore: fajr window complete — restored to 62% (muted=false)";
    }
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(audio_->Volume(), 0.62f);
    EXPECT_FALSE(audio_->Muted());
    EXPECT_FALSE(store_->MuteState().active);
  }
}

// A restore whose calls fail keeps the record, warns once for each cause, retries on every
// tick, and writes its event only once the audio is back.
TEST_F(CycleTest, FailedRestoreKeepsTheRecordAndRetries) {
  beginFajr();
  audio_->FailMute("server not answering");
  TickEverySecond(at(5, 3, 1), at(5, 3, 4));
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_TRUE(audio_->Muted());
  audio_->FailMute(std::nullopt);
  audio_->FailVolume("server gone");
  TickAt(at(5, 3, 5));
  WaitFade();  // the flag is back, the fade-up's steps fail
  TickEverySecond(at(5, 3, 6), at(5, 3, 7));
  EXPECT_TRUE(store_->MuteState().active);
  audio_->FailVolume(std::nullopt);
  audio_->ClearCalls();
  TickAt(at(5, 3, 8));
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(false)", "SetVolume(0.62)"));
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_THAT(Events(),
              ElementsAre(::testing::StartsWith("mute: fajr"),
                          "warn: audio not restored yet (fajr window complete): server not answering — retrying",
                          "warn: audio not restored yet (fajr window complete): server gone — retrying",
                          "restore: fajr window complete — restored to 62% (muted=false)"));
}

// A fade-up whose last step fails has not put the level back: the record stays and the next
// tick sets the level.
TEST_F(CycleTest, FadeUpThatMissesItsEndIsFinishedByTheNextTick) {
  beginFajr();
  audio_->FailVolume("device busy");
  TickAt(at(5, 3, 1));
  WaitFade();
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_THAT(Events(), ElementsAre(::testing::StartsWith("mute: fajr")));
  audio_->FailVolume(std::nullopt);
  TickAt(at(5, 3, 2));
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_EQ(Events().back(), "restore: fajr window complete — restored to 62% (muted=false)");
}

// The restore still owed when the next window begins is the level that window puts back, not
// the silence the failed restore left.
TEST_F(CycleTest, WindowBegunWhileARestoreIsOwedKeepsTheOwedLevel) {
  beginFajr();
  audio_->FailMute("server not answering");
  TickAt(at(5, 3, 1));
  audio_->FailMute(std::nullopt);
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  WaitFade();
  store::MuteState rec = store_->MuteState();
  EXPECT_EQ(rec.prayer, "test");
  EXPECT_EQ(rec.prevVolume, 0.62f);
  EXPECT_FALSE(rec.prevMuted);
  EXPECT_THAT(Events().back(), ::testing::StartsWith("mute: test: fading out on \"Speakers\" (was 62%, muted=false)"));
  clock_->Advance(9s);
  SchedulerPeer::Tick(*sched_, clock_->Now());
  WaitFade();
  EXPECT_FALSE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_FALSE(store_->MuteState().active);
}

// Switching the default output during a window is no hand unmute: the window watches and puts
// back the device it muted, and leaves the new default alone.
TEST_F(CycleTest, DefaultOutputSwitchedDuringTheWindow) {
  beginFajr();
  audio_->PlugDefault("usb", 0.5f, false);
  audio_->ClearCalls();
  TickAt(at(5, 0));
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted@speakers"));
  TickAt(at(5, 3, 1));
  WaitFade();
  EXPECT_THAT(Events().back(), "restore: fajr window complete — restored to 62% (muted=false)");
  EXPECT_FALSE(audio_->Muted("speakers"));
  EXPECT_EQ(audio_->Volume("speakers"), 0.62f);
  EXPECT_EQ(audio_->Volume("usb"), 0.5f);
  EXPECT_FALSE(audio_->Muted("usb"));
  EXPECT_FALSE(store_->MuteState().active);
}

// A muted output that is missing at the end keeps its level and flag for its return, however
// late, across a restart too; the default output is the user's meanwhile and is never touched.
TEST_F(CycleTest, MutedOutputMissingAtTheEndIsRestoredWhenItReturns) {
  const std::string parked = "warn: output device \"Speakers\" is not there — its sound is put back when it returns";
  const std::string restored = "restore: fajr window complete — restored to 62% (muted=false)";
  struct Case {
    const char* name;
    int backAfter;  // seconds after the end
    bool restart;   // the program restarts while the output is away
  } cases[] = {{"back after 5 s", 5, false}, {"back after an hour", 3600, false}, {"back after a restart", 90, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(base::LocalTime(2024, 5, 2, 3, 0));
    const size_t before = Events().size();
    beginFajr();
    audio_->PlugDefault("usb", 0.3f, false);
    audio_->Unplug("speakers");
    TickAt(at(5, 3, 1));
    store::MuteState rec = store_->MuteState();
    EXPECT_FALSE(rec.active);
    ASSERT_EQ(rec.waiting.size(), 1u);
    EXPECT_EQ(rec.waiting[0].deviceId, "speakers");
    EXPECT_EQ(rec.waiting[0].volume, 0.62f);
    Status st = sched_->CurrentStatus();
    ASSERT_EQ(st.owedRestores.size(), 1u);
    EXPECT_EQ(st.owedRestores[0].device, "Speakers");
    EXPECT_TRUE(st.owedRestores[0].waiting);
    if (c.restart) {
      Restart(at(5, 3, 1));
      audio_->PlugDefault("usb", 0.3f, false);
      audio_->Unplug("speakers");
      sched_->RecoverOrphan();
      TickAt(at(5, 3, 1));
    }
    audio_->Set(0.45f, true, "usb");  // the user's own change on the default output
    audio_->ClearCalls();
    TickEverySecond(at(5, 3, 2), at(5, 3, 4));
    EXPECT_THAT(audio_->Calls(), ::testing::Each("HasDevice@speakers"));
    audio_->Plug("speakers", 0, true);
    TickAt(base::Add(at(5, 3, 1), std::chrono::seconds(c.backAfter)));
    EXPECT_FALSE(audio_->Muted("speakers"));
    EXPECT_EQ(audio_->Volume("speakers"), 0.62f);
    EXPECT_TRUE(audio_->Muted("usb"));
    EXPECT_EQ(audio_->Volume("usb"), 0.45f);
    rec = store_->MuteState();
    EXPECT_FALSE(rec.active);
    EXPECT_THAT(rec.waiting, IsEmpty());
    EXPECT_THAT(sched_->CurrentStatus().owedRestores, IsEmpty());
    std::vector<std::string> events = Events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    std::erase_if(events, [](const std::string& e) { return e.starts_with("mute:") || e.starts_with("warn: found"); });
    EXPECT_THAT(events,
                ElementsAreArray(c.restart ? std::vector{parked, parked, restored} : std::vector{parked, restored}));
  }
}

// An output that is there again but refuses the restore is tried once a minute, with one warning.
TEST_F(CycleTest, AReturnedOutputThatRefusesIsTriedOnceAMinute) {
  beginFajr();
  audio_->PlugDefault("usb", 0.3f, false);
  audio_->Unplug("speakers");
  TickAt(at(5, 3, 1));
  audio_->Plug("speakers", 0, true);
  audio_->FailMute("device busy");
  audio_->ClearCalls();
  TickEverySecond(at(5, 3, 2), at(5, 4, 1));
  EXPECT_EQ(std::ranges::count(audio_->Calls(), "SetMute(false)@speakers"), 1);
  audio_->FailMute(std::nullopt);
  TickAt(at(5, 4, 3));
  EXPECT_EQ(audio_->Volume("speakers"), 0.62f);
  EXPECT_FALSE(audio_->Muted("speakers"));
  std::vector<std::string> events = Events();
  EXPECT_THAT(std::vector(events.end() - 3, events.end()),
              ElementsAre(::testing::StartsWith("warn: output device \"Speakers\" is not there"),
                          "warn: audio not restored yet (fajr window complete): device busy — retrying every minute",
                          "restore: fajr window complete — restored to 62% (muted=false)"));
}

// A window that begins while another output waits mutes the default output and puts it back;
// the waiting restore is untouched. Once the waiting output is the default, a window takes its
// owed level as the one to put back.
TEST_F(CycleTest, WindowsWhileAnOutputIsAway) {
  beginFajr();
  audio_->PlugDefault("usb", 0.3f, false);
  audio_->Unplug("speakers");
  TickAt(at(5, 3, 1));
  TickAt(base::LocalTime(2024, 5, 2, 12, 14));  // dhuhr
  WaitFade();
  EXPECT_TRUE(audio_->Muted("usb"));
  EXPECT_EQ(store_->MuteState().deviceId, "usb");
  EXPECT_EQ(store_->MuteState().waiting.size(), 1u);
  TickAt(base::LocalTime(2024, 5, 2, 12, 18, 1));
  WaitFade();
  EXPECT_EQ(audio_->Volume("usb"), 0.3f);
  EXPECT_FALSE(audio_->Muted("usb"));
  EXPECT_EQ(store_->MuteState().waiting.size(), 1u);

  // The speakers come back as the default output just as asr's window begins, still refusing.
  audio_->FailMute("device busy");
  audio_->PlugDefault("speakers", 0, true);
  TickAt(base::LocalTime(2024, 5, 2, 15, 39));
  audio_->FailMute(std::nullopt);
  WaitFade();
  store::MuteState rec = store_->MuteState();
  EXPECT_TRUE(rec.active);
  EXPECT_EQ(rec.deviceId, "speakers");
  EXPECT_EQ(rec.prevVolume, 0.62f);
  EXPECT_THAT(rec.waiting, IsEmpty());
  TickAt(base::LocalTime(2024, 5, 2, 15, 43, 1));
  WaitFade();
  EXPECT_EQ(audio_->Volume("speakers"), 0.62f);
  EXPECT_FALSE(audio_->Muted("speakers"));
}

// An output that goes during the window and comes back unmuted (its audio server forgot it) is
// muted again: only the user's own unmute stands the window down.
TEST_F(CycleTest, AnOutputThatReturnsUnmutedIsNotTheUsersHand) {
  beginFajr();
  audio_->Unplug("speakers");
  TickAt(at(5, 0));
  audio_->Plug("speakers", 1.0f, false);
  audio_->ClearCalls();
  TickAt(at(5, 0, 1));
  EXPECT_THAT(audio_->Calls(), ElementsAre("IsMuted@speakers", "SetVolume(0)@speakers", "SetMute(true)@speakers"));
  EXPECT_TRUE(audio_->Muted("speakers"));
  EXPECT_FALSE(sched_->CurrentStatus().overridden);
  EXPECT_EQ(Events().back(), "mute: fajr: output device \"Speakers\" is back — muted again until 05:03:00");
  audio_->Set(0, false, "speakers");  // now the user unmutes
  TickAt(at(5, 0, 2));
  EXPECT_TRUE(sched_->CurrentStatus().overridden);
}

// An unbalanced output comes back with each channel as it was, although the fade through
// silence loses the ratio (as Windows does): at the window's end, and after a crash.
TEST_F(CycleTest, TheBalanceComesBackThroughSilenceAndACrash) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crash" : "window's end");
    Restart(at(4, 0));
    audio_->SetChannelsByHand({0.3f, 1.0f});
    beginFajr();
    EXPECT_THAT(audio_->Channels(), ElementsAre(0, 0));
    EXPECT_THAT(store_->MuteState().prevChannels, ElementsAre(0.3f, 1.0f));
    if (crash) {
      Restart(at(5, 1));
      audio_->SetChannelsByHand({0, 0});
      audio_->Set(0, true);
      sched_->RecoverOrphan();
    } else {
      TickAt(at(5, 3, 1));
      WaitFade();
    }
    EXPECT_THAT(audio_->Channels(), ElementsAre(0.3f, 1.0f));
    EXPECT_EQ(audio_->Volume(), 1.0f);
    EXPECT_FALSE(audio_->Muted());
    EXPECT_FALSE(store_->MuteState().active);
  }
}

TEST_F(CycleTest, RecoveryActsOnTheRecordedDevice) {
  audio_->PlugDefault("usb", 0.5f, false);
  store::MuteState rec{true,     "fajr",     0.8f,         false,
                       at(5, 3), "speakers", std::nullopt, {}};  // an older record: the id in `device`
  audio_->Set(0, true, "speakers");
  ASSERT_TRUE(store_->SaveMuteState(rec).has_value());
  sched_->RecoverOrphan();
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(false)@speakers", "SetVolume(0.8)@speakers"));
  EXPECT_EQ(audio_->Volume("usb"), 0.5f);
}

// A level above 100 % (PulseAudio amplifies) is saved and put back as it was.
TEST_F(CycleTest, LevelAboveFullIsPutBackExactly) {
  audio_->Set(1.5f, false);
  beginFajr();
  EXPECT_EQ(store_->MuteState().prevVolume, 1.5f);
  TickAt(at(5, 3, 1));
  WaitFade();
  EXPECT_EQ(audio_->Volume(), 1.5f);
  EXPECT_THAT(Events(),
              ElementsAre("mute: fajr: fading out on \"Speakers\" (was 150%, muted=false), restoring at 05:03:00",
                          "restore: fajr window complete — restored to 150% (muted=false)"));
}

// At the end of a session the level is set at once, whatever the fade time.
TEST_F(CycleTest, ShutdownAtTheEndOfASessionRestoresAtOnce) {
  Configure([](store::Settings& s) { s.fadeSeconds = 30; });
  audio_->SetChannelsByHand({0.62f, 0.31f});
  beginFajr();
  const size_t sleeps = clock_->Slept().size();
  audio_->ClearCalls();
  sched_->Shutdown(Restore::AtOnce);
  EXPECT_EQ(audio_->CallLimit(), kSessionEndCallLimit);
  EXPECT_EQ(clock_->Slept().size(), sleeps);
  EXPECT_THAT(audio_->Calls(), ElementsAre("SetMute(false)", "SetVolume(0.62)", "SetChannels(0.62,0.31)", "Close"));
  EXPECT_THAT(audio_->Channels(), ElementsAre(0.62f, 0.31f));
  EXPECT_FALSE(audio_->Muted());
  EXPECT_FALSE(store_->MuteState().active);
}

TEST_F(CycleTest, ShutdownWhoseRestoreFailsKeepsTheRecordForTheNextStart) {
  beginFajr();
  audio_->FailMute("server not answering");
  sched_->Shutdown();
  EXPECT_TRUE(store_->MuteState().active);
  EXPECT_EQ(store_->MuteState().prevVolume, 0.62f);
  EXPECT_THAT(Events(), ElementsAre(::testing::StartsWith("mute: fajr"),
                                    "warn: audio not restored yet (app shutting down): server not answering — retrying",
                                    "warn: exiting with the audio not restored — the next start puts it back"));
}

// The time a tick spends waiting for the audio is no sleep of the machine.
TEST_F(CycleTest, SlowAudioIsNotTakenForSleep) {
  beginFajr();
  audio_->OnCall([&](const std::string& call) {
    if (call == "IsMuted") clock_->AdvanceBoot(20s);
  });
  TickAt(at(5, 0));
  TickAt(at(5, 0, 1));
  TickAt(at(5, 0, 2));
  EXPECT_THAT(Events(), ElementsAre(::testing::StartsWith("mute: fajr")));
}

}  // namespace
}  // namespace dormel::scheduler::testing
