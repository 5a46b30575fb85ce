#include "app/heads_up.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scheduler_fixture.h"

namespace dormel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The notices and their answers over a real scheduler and store; the fajr window runs
// 04:59-05:03 on Thursday 2 May 2024.
class HeadsUpTest : public scheduler::testing::SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    UploadMay();
  }
  static base::Time at(int day, int h, int m) { return base::LocalTime(2024, 5, day, h, m); }
  scheduler::Alert Alert(scheduler::Alert::Kind kind, const std::string& prayer, int day = 2) {
    for (const scheduler::WindowInfo& w : scheduler::SchedulerPeer::TodaysWindows(*sched_, at(day, 0, 0))) {
      if (w.prayer == prayer) return scheduler::Alert{kind, w};
    }
    ADD_FAILURE() << "no " << prayer << " window";
    return {};
  }
  void Answer(const scheduler::Alert& a, const std::string& key) {
    app::Answer(*sched_, *store_, a, key, [this](const std::string& url) { opened_.push_back(url); });
  }
  std::vector<std::string> opened_;
};

TEST_F(HeadsUpTest, NoticesNameThePrayerItsTimesAndTheirActions) {
  using Kind = scheduler::Alert::Kind;
  Notice fajr = NoticeFor(Alert(Kind::HeadsUp, "fajr"));
  EXPECT_EQ(fajr.title, "Fajr azaan at 05:00");
  EXPECT_EQ(fajr.body, "The sound fades at 04:59 and comes back at 05:03.");
  ASSERT_EQ(fajr.actions.size(), 2u);
  EXPECT_EQ(fajr.actions[0].label, "Snooze 30 min");
  EXPECT_EQ(fajr.actions[1].label, "Skip this prayer");
  EXPECT_EQ(NoticeFor(Alert(Kind::HeadsUp, "dhuhr", 3)).title, "Jumu'ah azaan at 12:15");  // a Friday
  EXPECT_EQ(NoticeFor(Alert(Kind::HeadsUp, "dhuhr", 2)).title, "Dhuhr azaan at 12:15");
  Notice held = NoticeFor(Alert(Kind::HeldForCall, "asr"));
  EXPECT_EQ(held.title, "Asr: sound left on for your call");
  EXPECT_EQ(held.body, "The microphone is in use, so Dormel did not mute. Mute now mutes until 15:43.");
  ASSERT_EQ(held.actions.size(), 1u);
  EXPECT_EQ(held.actions[0].key, kMuteAction);
}

TEST_F(HeadsUpTest, ActionsActOnTheirWindowUntilItHasPassed) {
  scheduler::Alert fajr = Alert(scheduler::Alert::Kind::HeadsUp, "fajr");
  clock_->SetWall(at(2, 4, 58));
  Answer(fajr, kSkipAction);
  EXPECT_EQ(sched_->CurrentStatus().skipping->prayer, "fajr");
  Answer(fajr, kNoticeClicked);
  EXPECT_THAT(opened_, ElementsAre("http://127.0.0.1:8091"));

  sched_->CancelSkip();
  clock_->SetWall(at(2, 5, 0));
  Answer(fajr, kSkipAction);  // begun: refused, and said so
  EXPECT_EQ(Events().back(), "warn: Skip this prayer (notice): the fajr window has already begun");
  clock_->SetWall(at(2, 5, 3));
  size_t before = Events().size();
  Answer(fajr, kSnoozeAction);  // passed: nothing
  Answer(fajr, kMuteAction);
  EXPECT_EQ(Events().size(), before);
  EXPECT_FALSE(sched_->CurrentStatus().snoozedUntil.has_value());
  clock_->SetWall(at(2, 5, 2));
  Answer(fajr, kSnoozeAction);
  EXPECT_EQ(sched_->CurrentStatus().snoozedUntil, at(2, 5, 32));
}

TEST_F(HeadsUpTest, MuteNowMutesOnlyAWindowLeftAloneForACall) {
  scheduler::Alert fajr = Alert(scheduler::Alert::Kind::HeldForCall, "fajr");
  audio_->SetRecording(true);
  TickAt(at(2, 4, 59));
  ASSERT_TRUE(sched_->CurrentStatus().heldForCall.has_value());
  Answer(Alert(scheduler::Alert::Kind::HeldForCall, "dhuhr"), kMuteAction);  // another window's notice
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  Answer(fajr, kMuteAction);
  WaitFade();
  EXPECT_TRUE(audio_->Muted());
}

}  // namespace
}  // namespace dormel::app
