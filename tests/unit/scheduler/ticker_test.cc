/*
 * Runs RunTicker on a second thread and records each tick as time since the start on a manual
 * clock. The test waits for the ticker to sleep before it moves time on, so the two threads take
 * turns and the tick times are exact. Each test has to end with stop(), since destroying a
 * joinable std::thread terminates the program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scheduler/internal/ticker.h"
#include "support/manual_clock.h"

namespace dormel::scheduler::testing {
namespace {

using namespace std::chrono_literals;
using dormel::testing::ManualClock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TickerTest : public ::testing::Test {
 protected:
  void start(std::function<void()> extra = {}) {
    origin_ = clock_.Boot();
    thread_ = std::thread([this, extra] {
      RunTicker(clock_, stop_.get_token(), 1s, [this, extra] {
        ticks_.push_back(clock_.Boot() - origin_);
        if (extra) extra();
      });
    });
  }
  // Waiting for the sleeper first lets a tick that is already due finish before the stop.
  void stop() {
    clock_.WaitSleepers(1);
    stop_.request_stop();
    thread_.join();
  }

  ManualClock clock_{base::LocalTime(2024, 5, 2, 3, 0), true};
  std::stop_source stop_;
  std::thread thread_;
  base::Nanos origin_{};
  std::vector<base::Nanos> ticks_;  // written by the ticker thread, read after it has stopped
};

TEST_F(TickerTest, TicksOncePerPeriodStartingOnePeriodIn) {
  start();
  for (int i = 0; i < 6; ++i) {
    clock_.WaitSleepers(1);
    clock_.Advance(500ms);
  }
  stop();
  EXPECT_THAT(ticks_, ElementsAre(1s, 2s, 3s));
}

TEST_F(TickerTest, TicksThatFallDueDuringASlowTickAreDroppedButOne) {
  bool slow = true;
  start([&] {
    // This moves the clock from 1s to 4.5s inside the tick. The ticks due at 2s, 3s and 4s become
    // one at 4.5s, and the old rhythm resumes at 5s.
    if (std::exchange(slow, false)) clock_.Advance(3500ms);  // the first tick takes 3.5 seconds
  });
  clock_.WaitSleepers(1);
  clock_.Advance(1s);
  clock_.WaitSleepers(1);
  clock_.Advance(500ms);
  clock_.WaitSleepers(1);
  clock_.Advance(1s);
  stop();
  EXPECT_THAT(ticks_, ElementsAre(1s, 4500ms, 5s, 6s));
}

TEST_F(TickerTest, StopEndsTheWaitWithoutATick) {
  start();
  stop();
  EXPECT_THAT(ticks_, IsEmpty());
}

}  // namespace
}  // namespace dormel::scheduler::testing
