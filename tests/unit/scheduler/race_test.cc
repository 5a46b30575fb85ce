#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "support/scheduler_fixture.h"

namespace dormel::scheduler::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using ::testing::StartsWith;

// Fades sleep on the virtual clock here and move only when the test moves it.
class FadeRaceTest : public GatedSchedulerTest {
 protected:
  void SetUp() override {
    GatedSchedulerTest::SetUp();
    UploadMay();
    Restart(base::LocalTime(2024, 5, 2, 10, 0));
  }
  // Lets `steps` sleeps of the running fade go by, one at a time.
  void stepFade(int steps, base::Nanos step) {
    for (int i = 0; i < steps; ++i) {
      clock_->WaitSleepers(1);
      clock_->Advance(step);
    }
  }
  void tick() { SchedulerPeer::Tick(*sched_, clock_->Now()); }
  std::vector<std::string> slice(const std::vector<std::string>& v, size_t from, size_t to) {
    return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(to)};
  }
};

TEST_F(FadeRaceTest, WindowShorterThanTheFadeStopsTheFadeOutBeforeItsMute) {
  Configure([](store::Settings& s) { s.fadeSeconds = 10; });  // the test window lasts 8 seconds
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  for (int second = 1; second <= 8; ++second) {  // ticks every second while the fade goes on
    stepFade(2, 500ms);
    tick();
  }
  stepFade(1, 500ms);
  clock_->WaitSleepers(1);
  tick();  // 8.5 seconds: the window is over while the fade-out is at its 18th step
  stepFade(20, 500ms);
  SchedulerPeer::WaitFade(*sched_);

  std::vector<std::string> fadeOut = FadeCalls(0.62f, 0);
  std::vector<std::string> want =
      Concat({{"Snapshot"}, slice(fadeOut, 0, 18), {"SetMute(false)", "SetVolume(0)"}, FadeCalls(0, 0.62f)});
  EXPECT_THAT(audio_->Calls(), ElementsAreArray(want));
  EXPECT_FALSE(audio_->Muted());
  EXPECT_EQ(audio_->Volume(), 0.62f);
  EXPECT_THAT(Events(),
              ElementsAre(StartsWith("mute: test: "), "restore: test window complete — restored to 62% (muted=false)"));
}

TEST_F(FadeRaceTest, SnoozeWaitsForTheFadeStepInProgress) {
  // The fade-out's third step hangs in the audio thread until the test lets it go.
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  int volumes = 0;
  audio_->OnCall([&](const std::string& call) {
    if (!call.starts_with("SetVolume") || ++volumes != 3) return;
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  stepFade(2, 250ms);
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered; });
  }
  std::thread snooze([&] { sched_->Snooze(30min); });
  while (Events().size() < 2) std::this_thread::yield();  // the snooze is under way
  std::this_thread::sleep_for(200ms);                     // room for a restore that would not wait to show itself
  {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  snooze.join();
  stepFade(20, 250ms);
  SchedulerPeer::WaitFade(*sched_);

  std::vector<std::string> fadeOut = FadeCalls(0.62f, 0);
  EXPECT_THAT(audio_->Calls(),
              ElementsAreArray(Concat(
                  {{"Snapshot"}, slice(fadeOut, 0, 3), {"SetMute(false)", "SetVolume(0)"}, FadeCalls(0, 0.62f)})));
  EXPECT_THAT(audio_->Calls(), Not(Contains("SetMute(true)")));
  EXPECT_THAT(Events(), ElementsAre(StartsWith("mute: test: "), "snooze: snoozed for 30m0s (until 10:30)",
                                    "restore: snoozed during active window — restored to 62% (muted=false)"));
}

TEST_F(FadeRaceTest, ShutdownDuringTheFadeOutRestoresAndWaitsForTheFadeUp) {
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  stepFade(5, 250ms);
  std::atomic<bool> done = false;
  std::thread shutdown([&] {
    sched_->Shutdown();
    done = true;
  });
  auto fadingUp = [&] {
    std::vector<std::string> calls = audio_->Calls();
    return std::find(calls.begin(), calls.end(), "SetMute(false)") != calls.end();
  };
  while (!fadingUp()) std::this_thread::yield();
  EXPECT_TRUE(store_->MuteState().active);  // the record stays until the level is back
  for (int i = 0; i < 20; ++i) {
    clock_->WaitSleepers(1);
    EXPECT_FALSE(done.load());
    clock_->Advance(250ms);
  }
  shutdown.join();
  std::vector<std::string> calls = audio_->Calls();
  std::vector<std::string> fadeOut = FadeCalls(0.62f, 0);
  EXPECT_THAT(
      calls,
      ElementsAreArray(Concat(
          {{"Snapshot"}, slice(fadeOut, 0, 6), {"SetMute(false)", "SetVolume(0)"}, FadeCalls(0, 0.62f), {"Close"}})));
  EXPECT_FALSE(store_->MuteState().active);
}

TEST_F(FadeRaceTest, WindowBegunDuringAFadeUpSavesTheLevelTheUserHad) {
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  stepFade(20, 250ms);
  SchedulerPeer::WaitFade(*sched_);
  clock_->Advance(4s);
  tick();  // 9 seconds: restore, fading up over 5 seconds
  stepFade(2, 250ms);
  clock_->WaitSleepers(1);
  audio_->ClearCalls();
  sched_->TestMute();  // the user tries again at once
  SchedulerPeer::WaitTests(*sched_);
  clock_->WaitSleepers(1);  // the new fade-out has taken its first step
  std::vector<std::string> calls = audio_->Calls();
  ASSERT_GE(calls.size(), 2u);
  // The fade-out starts from the level the fade-up had reached; the level to put back is the
  // one the user had.
  const float reached = (0.62f * 3) / 20;  // the fade-up's third step
  EXPECT_THAT(slice(calls, 0, 2), ElementsAre("Snapshot", FadeCalls(reached, 0)[0]));
  EXPECT_EQ(store_->MuteState().prevVolume, 0.62f);
  EXPECT_THAT(Events().back(), StartsWith("mute: test: fading out on \"Speakers\" (was 62%, muted=false)"));
}

TEST_F(GatedSchedulerTest, RunTicksEverySecondUntilShutdown) {
  UploadMay();
  Configure([](store::Settings& s) { s.fadeSeconds = 0; });
  Restart(base::LocalTime(2024, 5, 2, 4, 58, 59));
  std::thread run([&] { sched_->Run(); });
  clock_->WaitSleepers(1);
  EXPECT_TRUE(Events().empty());
  clock_->Advance(1s);  // 04:59:00, the window's start
  clock_->WaitSleepers(1);
  EXPECT_THAT(Events(), ElementsAre(StartsWith("mute: fajr: ")));
  sched_->Shutdown();
  run.join();
  EXPECT_THAT(Events(),
              ElementsAre(StartsWith("mute: fajr: "), "restore: app shutting down — restored to 62% (muted=false)"));
  EXPECT_EQ(audio_->Calls().back(), "Close");
  EXPECT_EQ(audio_->Volume(), 0.62f);
}

// A tick waiting for a hung audio server holds nothing that the status needs.
TEST_F(FadeRaceTest, StatusAnswersWhileATickWaitsForTheAudio) {
  Configure([](store::Settings& s) { s.fadeSeconds = 0; });
  sched_->TestMute();
  SchedulerPeer::WaitTests(*sched_);
  SchedulerPeer::WaitFade(*sched_);
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  audio_->OnCall([&](const std::string& call) {
    if (call != "IsMuted") return;
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  std::thread ticking([&] { tick(); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered; });
  }
  auto status = std::async(std::launch::async, [&] { return sched_->CurrentStatus(); });
  bool answered = status.wait_for(5s) == std::future_status::ready;
  {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  ticking.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(status.get().active->prayer, "test");
}

}  // namespace
}  // namespace dormel::scheduler::testing
