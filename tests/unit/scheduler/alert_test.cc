/*
 * Steps a scheduler second by second through the minutes around one fajr window, on a clock and an
 * audio output the tests control, and checks which alerts come and when. A callback turns every
 * alert into a line of text stamped with the clock's time, so one string comparison covers kind,
 * window and moment. Rounds that restart the scheduler register the callback again and empty the
 * list before they tick.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "support/scheduler_fixture.h"

namespace dormel::scheduler::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The heads-up before each window and the window left alone during a call, on a day whose fajr
// window runs 04:59-05:03.
class AlertTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    UploadMay();
    Listen();
  }
  void Listen() {
    // The time is read inside the callback, so the text shows when the alert was given, not when
    // the test looked. The lock lets the callback run on a thread other than the test's.
    sched_->OnAlert([this](const Alert& a) {
      std::lock_guard lock(mu_);
      alerts_.push_back(fmt::format("{} {} {} at {}", a.kind == Alert::Kind::HeadsUp ? "heads-up" : "held",
                                    a.window.prayer, base::ClockHM(a.window.start), base::ClockHMS(clock_->Now())));
    });
  }
  std::vector<std::string> Alerts() {
    std::lock_guard lock(mu_);
    return alerts_;
  }
  static base::Time at(int h, int m, int s = 0) { return base::LocalTime(2024, 5, 2, h, m, s); }

  std::mutex mu_;
  std::vector<std::string> alerts_;
};

TEST_F(AlertTest, OneHeadsUpAtTheSetMinutesBeforeEachWindow) {
  for (int minutes : {1, 4, 10}) {
    SCOPED_TRACE(minutes);
    Restart(at(4, 40));
    Listen();
    alerts_.clear();
    Configure([minutes](store::Settings& s) { s.headsUpMinutes = minutes; });
    // Leads of 1, 4 and 10 minutes must give 04:58:00, 04:55:00 and 04:49:00. The ticks run on
    // past 04:59:00, so a repeated or late alert would break the exact match.
    TickEverySecond(at(4, 40), at(4, 59, 30));
    WaitFade();
    EXPECT_THAT(Alerts(),
                ElementsAre(fmt::format("heads-up fajr 04:59 at {}",
                                        base::ClockHMS(base::Add(at(4, 59), -std::chrono::minutes(minutes))))));
    EXPECT_TRUE(audio_->Muted());
  }
}

TEST_F(AlertTest, AProgramStartedWithinTheLeadGivesTheHeadsUpAtOnce) {
  Configure([](store::Settings& s) { s.headsUpMinutes = 10; });
  // A ten-minute lead falls at 04:49:00, already past at the first tick. The two ticks after it
  // must add nothing.
  TickEverySecond(at(4, 55, 30), at(4, 55, 32));
  EXPECT_THAT(Alerts(), ElementsAre("heads-up fajr 04:59 at 04:55:30"));
}

TEST_F(AlertTest, NoHeadsUpWhenOffSnoozedSkippedOrInACall) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"off", [&] { Configure([](store::Settings& s) { s.headsUpMinutes = 0; }); }},
      {"snoozed over the window's start", [&] { sched_->Snooze(15min); }},
      {"skipped", [&] { ASSERT_TRUE(sched_->SkipNext().has_value()); }},
      {"in a call", [&] { audio_->SetRecording(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(at(4, 50));
    Listen();
    alerts_.clear();
    Configure([](store::Settings& s) { s.headsUpMinutes = 5; });
    // Runs after the five-minute lead is set, so that the "off" case can overwrite it with 0. The
    // snooze taken at 04:50 lasts until 05:05, beyond the window's start.
    c.arrange();
    // Stops one second short of the window, since at 04:59:00 the call case would give a "held"
    // alert.
    TickEverySecond(at(4, 50), at(4, 58, 59));
    EXPECT_THAT(Alerts(), IsEmpty());
  }
}

TEST_F(AlertTest, AWindowThatBeginsDuringACallLeavesTheSoundAloneUntilMuteNow) {
  clock_->SetWall(at(4, 50));
  audio_->SetRecording(true);
  TickEverySecond(at(4, 58, 50), at(4, 59, 5));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_THAT(Alerts(), ElementsAre("held fajr 04:59 at 04:59:00"));
  EXPECT_THAT(Events(),
              ElementsAre("call: fajr window: the microphone is in use — sound left on for the call until 05:03"));
  Status st = sched_->CurrentStatus();
  ASSERT_TRUE(st.heldForCall.has_value());
  EXPECT_EQ(st.heldForCall->start, at(4, 59));
  EXPECT_EQ(st.unmutedWindow->start, at(4, 59));

  // The call ends: nothing more happens for this window.
  audio_->SetRecording(false);
  // A window may still begin until 05:00:30, so these ticks show that the hold outlasts the call.
  TickEverySecond(at(4, 59, 6), at(5, 0, 0));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_EQ(Events().size(), 1u);

  // Mute now still mutes it, and the status no longer says it is left on.
  ASSERT_TRUE(sched_->MuteNow().has_value());
  WaitFade();
  EXPECT_TRUE(audio_->Muted());
  EXPECT_FALSE(sched_->CurrentStatus().heldForCall.has_value());
  // 05:03:00 still belongs to the window; the restore starts with the tick at 05:03:01.
  TickEverySecond(at(5, 3), at(5, 3, 1));
  WaitFade();
  EXPECT_FALSE(audio_->Muted());
  EXPECT_FLOAT_EQ(audio_->Volume(), 0.62f);
}

TEST_F(AlertTest, MuteAnywayMutesDuringACallWithoutAHeadsUp) {
  Configure([](store::Settings& s) { s.calls = store::kMuteInCalls; });
  clock_->SetWall(at(4, 50));
  audio_->SetRecording(true);
  // Starts before 04:58:00, when the default one-minute heads-up would otherwise be given.
  TickEverySecond(at(4, 57), at(4, 59, 1));
  WaitFade();
  EXPECT_TRUE(audio_->Muted());
  EXPECT_THAT(Alerts(), IsEmpty());
  EXPECT_FALSE(sched_->CurrentStatus().heldForCall.has_value());
}

TEST_F(AlertTest, ACaptureCheckThatFailsCountsAsNoCallAndIsWarnedOfOnce) {
  audio_->FailCapture("no answer");
  TickEverySecond(at(4, 57), at(4, 59, 1));
  WaitFade();
  EXPECT_TRUE(audio_->Muted());
  EXPECT_THAT(Alerts(), ElementsAre("heads-up fajr 04:59 at 04:58:00"));
  std::vector<std::string> events = Events();
  // The check fails both at the heads-up and at the window's start, yet one warning is written.
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "warn: cannot tell whether the microphone is in use (no answer) — muting as usual"),
            1);
}

TEST_F(AlertTest, TheMicrophoneIsAskedOnlyAtTheHeadsUpAndAtTheWindowsStart) {
  TickEverySecond(at(4, 50), at(5, 10));
  // No window lies near this stretch, so it must add nothing to fajr's two checks at 04:58:00 and
  // 04:59:00.
  TickEverySecond(at(9, 0), at(9, 20));
  EXPECT_EQ(audio_->CaptureChecks(), 2);
}

TEST_F(AlertTest, SkipWindowPassesThatWindowOnlyBeforeItBegins) {
  std::vector<WindowInfo> today = SchedulerPeer::TodaysWindows(*sched_, at(4, 0));
  const WindowInfo& fajr = today.front();
  clock_->SetWall(at(4, 59, 30));
  EXPECT_EQ(sched_->SkipWindow(fajr).error().message, "the fajr window has already begun");
  // The clock goes back to before the start: the refused skip must not stop a later one from
  // succeeding.
  clock_->SetWall(at(4, 58, 30));
  ASSERT_TRUE(sched_->SkipWindow(fajr).has_value());
  // Ticks past 05:03, because the skip is expected to clear once its window is over.
  TickEverySecond(at(4, 58, 30), at(5, 4));
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_FALSE(sched_->CurrentStatus().skipping.has_value());
}

}  // namespace
}  // namespace dormel::scheduler::testing
