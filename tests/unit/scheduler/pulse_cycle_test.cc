// Whole mute cycles with the Linux controller against a private PulseAudio server whose null
// sink is checked with pactl. The clocks are virtual (fades run without waiting); the audio is real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "audio/pulse_controller.h"
#include "support/pulse_server.h"
#include "support/scheduler_fixture.h"

namespace dormel::scheduler::testing {
namespace {

// Names the null sink that the pactl commands address; the scheduler's log shows its label
// instead, "Dormel-Test".
constexpr const char* kSink = "dormel_test";

class PulseCycleTest : public SchedulerTest {
 protected:
  // The server has to run before startScheduler asks for its address, and the base set-up comes
  // before the code that dereferences store_. The levels are set last, with no tick run yet, so
  // the first tick finds them as the user's own.
  void SetUp() override {
    server_.Start();
    SchedulerTest::SetUp();
    UploadMay();
    startScheduler();
    pactl({"set-sink-volume", kSink, "62%", "31%"});  // an uneven balance
    pactl({"set-sink-mute", kSink, "0"});
  }
  // server_ is a member of this class and is destroyed before the members of the base, so the
  // scheduler is dropped here, while its server still runs.
  void TearDown() override { sched_.reset(); }

  // A scheduler on the real controller, its clocks at 04:58:59 on 2 May 2024.
  void startScheduler() {
    sched_.reset();
    clock_ = std::make_shared<ManualClock>(at(4, 58, 59), false);
    sched_ = New(*store_, audio::NewPulse({.server = server_.Address()}), clock_);
  }
  static base::Time at(int h, int m, int s = 0) { return base::LocalTime(2024, 5, 2, h, m, s); }

  std::string pactl(std::vector<std::string> args) { return server_.Pactl(args); }
  // Returns the raw value of each channel, not the rounded percentage: from "40632 /  62%" the
  // pattern keeps 40632. Full volume is 65536, so a drift of a few units that still prints as 62%
  // fails a comparison.
  std::vector<int> volume() {
    std::string text = pactl({"get-sink-volume", kSink});
    static const std::regex channel(R"((\d+) /\s*\d+%)");
    std::vector<int> raw;
    for (std::sregex_iterator it(text.begin(), text.end(), channel), end; it != end; ++it) {
      raw.push_back(std::stoi((*it)[1]));
    }
    return raw;
  }
  bool muted() { return pactl({"get-sink-mute", kSink}).find("yes") != std::string::npos; }

  dormel::testing::PulseServer server_;
};

TEST_F(PulseCycleTest, MutesAndRestoresTheLevelAndBalanceExactly) {
  const std::vector<int> before = volume();
  ASSERT_EQ(before.size(), 2u);
  // With equal channels, a restore that flattened the balance would pass unnoticed.
  ASSERT_NE(before[0], before[1]);
  TickAt(at(4, 59));
  WaitFade();
  EXPECT_THAT(volume(), ::testing::ElementsAre(0, 0));
  EXPECT_TRUE(muted());
  // The window ends at 05:03:00. The last tick, one second later, is past that end, and WaitFade
  // then waits for the fade back up.
  TickEverySecond(at(4, 59, 1), at(5, 3, 1));
  WaitFade();
  EXPECT_EQ(volume(), before);
  EXPECT_FALSE(muted());
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_THAT(Events(), ::testing::ElementsAre(
                            "mute: fajr: fading out on \"Dormel-Test\" (was 62%, muted=false), restoring at 05:03:00",
                            "restore: fajr window complete — restored to 62% (muted=false)"));
}

TEST_F(PulseCycleTest, UnmutingByHandWinsForTheRestOfTheWindow) {
  TickAt(at(4, 59));
  WaitFade();
  pactl({"set-sink-mute", kSink, "0"});
  pactl({"set-sink-volume", kSink, "25%"});
  TickEverySecond(at(4, 59, 6), at(5, 3, 1));
  // One percentage sets both channels alike, to 25 * 65536 / 100 = 16384. A restore to the saved
  // level at the window's end would show here.
  EXPECT_THAT(volume(), ::testing::Each(25 * 65536 / 100));
  EXPECT_FALSE(muted());
  EXPECT_THAT(Events(),
              ::testing::ElementsAre(::testing::StartsWith("mute: fajr: "),
                                     "override: user unmuted during fajr window — standing down, their choice wins",
                                     "restore: fajr window ended (user had overridden; nothing to restore)"));
}

TEST_F(PulseCycleTest, NextStartUndoesTheMuteOfAProcessThatDied) {
  pactl({"set-sink-volume", kSink, "62%"});
  TickAt(at(4, 59));
  WaitFade();
  startScheduler();  // the first process is gone without its shutdown; its record stays
  ASSERT_TRUE(store_->MuteState().active);
  ASSERT_TRUE(muted());
  // The new clock is back at 04:58:59, before the recorded end, so recovery does not wait for that
  // time. No WaitFade follows: the level has to be back when the call returns.
  sched_->RecoverOrphan();
  EXPECT_THAT(volume(), ::testing::Each(62 * 65536 / 100));
  EXPECT_FALSE(muted());
  EXPECT_FALSE(store_->MuteState().active);
  EXPECT_THAT(Events(), ::testing::ElementsAre(
                            ::testing::StartsWith("mute: fajr: "),
                            "warn: found orphaned mute from previous run (window ended 05:03:00) — restoring audio",
                            "restore: audio restored after unclean shutdown (volume 62%, muted=false)"));
}

}  // namespace
}  // namespace dormel::scheduler::testing
