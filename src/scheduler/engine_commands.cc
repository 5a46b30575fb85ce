/*
 * Carries out the user's commands on the engine, outside the regular tick. Commands that can
 * change the sound, or choose a window to skip, hold cycleMu_ throughout, so none runs in the
 * middle of a tick; mu_ is taken inside it, and briefly, for the fields that status also reads.
 * The two cancel commands only clear a field and take mu_ alone. Muting and restoring go through
 * the same helpers as the tick, which also ends any window begun here.
 */
#include <chrono>
#include <utility>

#include "base/format.h"
#include "scheduler/internal/engine.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

// Shorter than the 30 seconds the idle tick demands of a window; TestCycle calls BeginWindowLocked
// directly, so that limit does not apply.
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
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(span).count();
  st_.Log("snooze",
          base::CodedText{"snoozed",
                          {fmt::format("{}", minutes), base::ClockHM(until)},
                          fmt::format("snoozed for {} (until {})", base::FormatSpan(span), base::ClockHM(until))});
  // A snooze during a muted window ends it at once. The idle tick then returns early while
  // snoozed_ lies ahead, so the same window is not begun again.
  if (CurrentPhase() == PhaseMuted && !overridden_) {
    RestoreLocked(base::Coded("snoozedInWindow", "snoozed during active window"));
  }
}

void Engine::CancelSnooze() {
  std::lock_guard lock(mu_);
  if (snoozed_ && *snoozed_ > clock_->Now()) st_.Log("snooze", base::Coded("snoozeCancelled", "snooze cancelled"));
  snoozed_.reset();
}

base::Result<void> Engine::UnmuteNow() {
  std::lock_guard cycle(cycleMu_);
  if (closing_ || CurrentPhase() != PhaseMuted || overridden_)
    return base::Fail(base::Coded("nothingMuted", "nothing is muted"));
  const WindowInfo w = *activeWin_;
  fader_.Stop();  // a fade-out under way ends here, before its mute can land
  // The sound goes back before the stand-down, because StandDownLocked empties the saved record.
  // On failure the record stays, the window remains in force and the user can ask again.
  DORMEL_TRY(base::WrapError("the sound could not be put back: ", PutBackLocked(snapshot_)));
  StandDownLocked();
  st_.Log(
      "override",
      base::Coded("unmutedNow",
                  "user chose Unmute now during {} window — restored to {}% (muted={}), standing down until {}",
                  w.prayer, base::Percent(snapshot_.volume), base::BoolText(snapshot_.muted), base::ClockHM(w.end)));
  return {};
}

base::Result<void> Engine::MuteNow() {
  std::lock_guard cycle(cycleMu_);
  if (closing_) return base::Fail(base::Coded("closing", "Dormel is closing"));
  std::optional<WindowInfo> w;
  // After a stand-down the phase is still muted with overridden_ set, so the same window is taken
  // up again. Otherwise any window containing this moment will do: the tick's limits on a late
  // start, a short remainder, a snooze or a call are not asked here.
  if (CurrentPhase() == PhaseMuted) {
    if (!overridden_) return base::Fail(base::Coded("alreadyMuted", "already muted"));
    w = activeWin_;
  } else {
    w = CurrentWindow(clock_->Now());
  }
  if (!w) return base::Fail(base::Coded("noWindow", "no prayer window is in force"));
  {
    std::lock_guard lock(mu_);
    if (skipped_ && SameWindow(*skipped_, *w)) skipped_.reset();
  }
  st_.Log("mute", base::Coded("mutedNow", "user chose Mute now during {} window", w->prayer));
  BeginWindowLocked(*w);
  // BeginWindowLocked returns nothing, so its result is read from the state. Both tests are
  // needed: if it gives up on an overridden window, the phase is still muted but overridden_ stays
  // true. Success means the window was taken; the mute itself lands after the fade.
  if (CurrentPhase() != PhaseMuted || overridden_)
    return base::Fail(base::Coded("notMuted", "the sound could not be muted (see the log)"));
  return {};
}

base::Result<WindowInfo> Engine::SkipNext() {
  std::lock_guard cycle(cycleMu_);
  std::optional<WindowInfo> w = NextWindow(clock_->Now());
  if (!w) return base::Fail(base::Coded("noTimesKnown", "no prayer times are known for today or tomorrow"));
  SkipLocked(*w);
  return *w;
}

base::Result<void> Engine::SkipWindow(const WindowInfo& w) {
  std::lock_guard cycle(cycleMu_);
  if (!(clock_->Now() < w.start)) {
    return base::Fail(base::Coded("windowBegun", "the {} window has already begun", w.prayer));
  }
  SkipLocked(w);
  return {};
}

// Holds one skip at a time, a new one replacing the last. Clearing skipNoted_ lets SkippedLocked
// log once when the window comes.
void Engine::SkipLocked(const WindowInfo& w) {
  {
    std::lock_guard lock(mu_);
    skipped_ = w;
    skipNoted_ = false;
  }
  st_.Log("skip", base::Coded("skipAsked", "{} window at {} will be skipped — the ones after it mute as usual",
                              w.prayer, base::ClockHM(w.start)));
}

void Engine::CancelSkip() {
  std::optional<WindowInfo> was;
  {
    std::lock_guard lock(mu_);
    was = std::exchange(skipped_, std::nullopt);
  }
  if (was && was->end > clock_->Now())
    st_.Log("skip", base::Coded("skipCancelled", "skip of {} window cancelled", was->prayer));
}

void Engine::TestMute() {
  tests_.Spawn([this] { TestCycle(); });
}

void Engine::TestCycle() {
  std::lock_guard cycle(cycleMu_);
  // Refused even when the user has overridden the window, since a test would replace activeWin_
  // and the snapshot. A restore still owed is no obstacle: BeginWindowLocked takes over its level.
  if (closing_ || CurrentPhase() == PhaseMuted) return;
  base::Time now = clock_->Now();
  BeginWindowLocked(WindowInfo{kTestPrayer, now, now, base::Add(now, kTestWindow)});
}

}  // namespace dormel::scheduler
