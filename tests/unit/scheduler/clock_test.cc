#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "scheduler/clock.h"

namespace dormel::scheduler::testing {
namespace {

using namespace std::chrono_literals;

// Stops a long sleep from another thread, many times over, and checks that every sleep ends.
// The sleeper's wake-up and the end of the stop request meet inside the standard library's stop
// callbacks, where a lost wake-up leaves the sleeper (and whoever joins it: a fade being
// stopped, the program shutting down) waiting for ever. The rounds run on a thread of their
// own, so that a stuck round fails the test instead of hanging it.
TEST(SystemClockTest, ASleepStoppedFromAnotherThreadAlwaysEndsAtOnce) {
  constexpr int kRounds = 1000;
  struct Progress {
    std::atomic<int> ended{0};
    std::atomic<int> overslept{0};
  };
  auto clock = SystemClock();
  auto progress = std::make_shared<Progress>();
  std::thread rounds([clock, progress] {
    for (int i = 0; i < kRounds; ++i) {
      std::stop_source stop;
      std::atomic<bool> started{false};
      bool slept = true;
      std::thread sleeper([&] {
        started = true;
        slept = clock->Sleep(1h, stop.get_token());
      });
      while (!started) std::this_thread::yield();
      if (i % 2) std::this_thread::sleep_for(100us);  // sometimes well inside the wait, sometimes at its start
      stop.request_stop();
      sleeper.join();
      if (slept) ++progress->overslept;
      ++progress->ended;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (progress->ended < kRounds && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (progress->ended < kRounds) {
    rounds.detach();
    FAIL() << "round " << progress->ended + 1 << " of " << kRounds << ": a stopped sleep did not end within 120 s";
  }
  rounds.join();
  EXPECT_EQ(progress->overslept, 0) << "sleeps that reported a full span although they were stopped";
}

}  // namespace
}  // namespace dormel::scheduler::testing
