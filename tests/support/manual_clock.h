#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

#include "base/time.h"
#include "scheduler/clock.h"

namespace dormel::testing {

// Virtual clocks. Sleeps are instant (only recorded), or, when gated, block until the test
// moves the clocks past their end.
class ManualClock final : public scheduler::Clock {
 public:
  ManualClock(base::Time start, bool gated) : wall_(start.utc), gated_(gated) {}

  base::Time Now() override {
    std::lock_guard lock(mu_);
    return base::InLocal(wall_);
  }
  base::Nanos Boot() override {
    std::lock_guard lock(mu_);
    return boot_;
  }
  bool Sleep(base::Nanos span, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    slept_.push_back(span);
    if (!gated_ || span <= base::Nanos::zero()) return !stop.stop_requested();
    const base::Nanos deadline = boot_ + span;
    auto it = deadlines_.insert(deadline);
    changed_.notify_all();
    bool done = changed_.wait(lock, stop, [&] { return boot_ >= deadline; });
    deadlines_.erase(it);
    changed_.notify_all();
    return done;
  }

  // Moves both clocks forward by `d` (a machine asleep moves both as well).
  void Advance(base::Nanos d) {
    std::lock_guard lock(mu_);
    wall_ += d;
    boot_ += d;
    changed_.notify_all();
  }
  // Moves the wall clock only, as a clock adjustment does.
  void JumpWall(base::Nanos d) {
    std::lock_guard lock(mu_);
    wall_ += d;
  }
  void SetWall(const base::Time& t) {
    std::lock_guard lock(mu_);
    wall_ = t.utc;
  }
  // Moves the elapsed-time clock only.
  void AdvanceBoot(base::Nanos d) {
    std::lock_guard lock(mu_);
    boot_ += d;
    changed_.notify_all();
  }
  // Blocks until exactly `n` sleepers wait for a time still ahead and none is due.
  void WaitSleepers(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return deadlines_.size() == n &&
             std::all_of(deadlines_.begin(), deadlines_.end(), [&](base::Nanos d) { return d > boot_; });
    });
  }
  std::vector<base::Nanos> Slept() {
    std::lock_guard lock(mu_);
    return slept_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  base::Instant wall_;
  base::Nanos boot_{std::chrono::hours(1000)};
  bool gated_;
  std::multiset<base::Nanos> deadlines_;
  std::vector<base::Nanos> slept_;
};

}  // namespace dormel::testing
