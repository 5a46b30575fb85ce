#include <chrono>

#include "base/format.h"
#include "scheduler/internal/engine.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

constexpr base::Nanos kTestWindow = 8s;
constexpr const char* kTestPrayer = "test";

}  // namespace

void Engine::Snooze(base::Nanos span) {
  std::lock_guard cycle(cycleMu_);
  base::Time until = base::Add(clock_->Now(), span);
  {
    std::lock_guard lock(mu_);
    snoozed_ = until;
  }
  st_.Log("snooze", "snoozed for {} (until {})", base::FormatSpan(span), base::ClockHM(until));
  if (CurrentPhase() == PhaseMuted && !overridden_) RestoreLocked("snoozed during active window");
}

void Engine::CancelSnooze() {
  std::lock_guard lock(mu_);
  if (snoozed_ && *snoozed_ > clock_->Now()) st_.Log("snooze", "snooze cancelled");
  snoozed_.reset();
}

void Engine::TestMute() {
  tests_.Spawn([this] { TestCycle(); });
}

void Engine::TestCycle() {
  std::lock_guard cycle(cycleMu_);
  if (closing_ || CurrentPhase() == PhaseMuted) return;
  base::Time now = clock_->Now();
  BeginWindowLocked(WindowInfo{kTestPrayer, now, now, base::Add(now, kTestWindow)});
}

}  // namespace dormel::scheduler
