#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/format.h"
#include "scheduler/internal/engine.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

// How long a muted device may be missing before its level goes to the default output instead.
// At log-in the audio server answers before it has listed the devices, and meanwhile its
// default is a stand-in: restoring there would leave the real device muted.
constexpr base::Nanos kDeviceGrace = 20s;
constexpr base::Nanos kGapWarning = 10s;
constexpr base::Nanos kBeginGrace = 30s;  // a window begins no later than this after its azaan
constexpr base::Nanos kMinRemaining = 30s;
constexpr int kFadeSteps = 20;
// Fade times come from the settings file, which may hold anything; this keeps the nanosecond
// arithmetic in range.
constexpr int64_t kFadeSecondsLimit = 10'000'000;

base::Nanos fadeTime(const store::Settings& s) {
  return std::chrono::seconds(std::clamp(s.FadeSeconds, -kFadeSecondsLimit, kFadeSecondsLimit));
}

std::string restoredMessage(const std::string& reason, const audio::Snapshot& to) {
  return fmt::format("{} — restored to {}% (muted={})", reason, base::Percent(to.Volume), base::BoolText(to.Muted));
}

}  // namespace

// The road of one window: idle until a window may begin; muted until its end (watching for the
// user's own unmute); restoring until the level and the flag are really back.
void Engine::tick(const base::Time& now) {
  std::lock_guard cycle(cycleMu_);
  if (closing_) return;
  noteTickLocked();
  switch (currentPhase()) {
    case phaseIdle: tickIdleLocked(now); break;
    case phaseMuted: tickMutedLocked(now); break;
    case phaseRestoring:
      tickIdleLocked(now);  // a window that begins takes the owed restore over
      if (currentPhase() == phaseRestoring) tickRestoringLocked();
      break;
  }
  lastTick_ = clock_->Boot();
}

// Warns of a gap since the previous tick ended, on the clock that counts through sleep: a
// tick that waited for a slow audio server does not count as a gap.
void Engine::noteTickLocked() {
  base::Nanos gap = clock_->Boot() - lastTick_;
  if (gap <= kGapWarning) return;
  base::Nanos rounded = std::chrono::duration_cast<std::chrono::seconds>(gap + 500ms);
  st_.Log("warn", "tick gap of {} detected (sleep/resume)", base::FormatSpan(rounded));
}

void Engine::tickIdleLocked(const base::Time& now) {
  {
    std::lock_guard lock(mu_);
    if (snoozed_ && now < *snoozed_) return;
  }
  std::optional<WindowInfo> w = currentWindow(now);
  if (!w) return;
  if (ranOut_ && ranOut_->Prayer == w->Prayer && ranOut_->Start == w->Start) return;
  if (now.utc - w->Azaan.utc > kBeginGrace) return;
  if (w->End.utc - now.utc < kMinRemaining) return;
  beginWindowLocked(*w);
}

void Engine::tickMutedLocked(const base::Time& now) {
  const WindowInfo w = *activeWin_;
  // Until the fade-out has muted, an unmuted endpoint is the fade's doing, not the user's. The
  // device asked is the one the window muted, whichever is the default now.
  if (!overridden_ && fader_.Finished()) {
    if (!muteHeld_) {
      // The closing mute failed: retried every tick, since at level zero the user would take an
      // unmuted output for a broken one.
      muteHeld_ = au_->SetMute(true, snapshot_.ID).has_value();
    } else if (base::Result<bool> muted = au_->IsMuted(snapshot_.ID); muted && !*muted) {
      {
        std::lock_guard lock(mu_);
        overridden_ = true;
      }
      // Not emptied, the record would only make the next start undo the user's choice once more.
      (void)st_.ClearMuteState();
      st_.Log("override", "user unmuted during {} window — standing down, their choice wins", w.Prayer);
    }
  }
  // A wall clock set back during the window does not lengthen it.
  if (now <= w.End && clock_->Boot() <= activeEndBoot_) return;
  ranOut_ = w;
  if (overridden_) {
    st_.Log("restore", "{} window ended (user had overridden; nothing to restore)", w.Prayer);
    endWindowLocked();
    return;
  }
  restoreLocked(fmt::format("{} window complete", w.Prayer));
}

void Engine::tickRestoringLocked() {
  if (!fader_.Idle()) return;  // the fade-up is putting the level back
  if (currentPhase() != phaseRestoring) return;
  restoreAttemptLocked();
}

void Engine::beginWindowLocked(const WindowInfo& w) {
  // A restore still owed stops here; its level stays the one to put back, since the endpoint
  // now shows a point on the way up, or our own mute.
  fader_.Stop();
  std::optional<audio::Snapshot> owed;
  if (currentPhase() == phaseRestoring && owed_) owed = owed_->to;
  base::Result<audio::Snapshot> snap = au_->Snapshot();
  if (!snap) {
    st_.Log("error", "cannot read audio state, skipping {} window: {}", w.Prayer, snap.error().message);
    return;
  }
  const audio::Snapshot prev = owed ? *owed : *snap;
  store::MuteState rec{true, w.Prayer, prev.Volume, prev.Muted, w.End, prev.ID};
  if (base::Result<void> saved = st_.SaveMuteState(rec); !saved) {
    st_.Log("error", "cannot persist mute state, skipping {} window: {}", w.Prayer, saved.error().message);
    return;
  }
  {
    std::lock_guard lock(mu_);
    state_ = phaseMuted;
    activeWin_ = w;
    activeEndBoot_ = clock_->Boot() + (w.End.utc - clock_->Now().utc);
    snapshot_ = prev;
    overridden_ = false;
    owed_.reset();
  }
  float from = snap->ID == prev.ID ? snap->Volume : 0;
  muteHeld_ = false;
  // A mute that fails here is retried by the ticks that follow.
  startFadeLocked(
      fadeTime(st_.Settings()), [this, device = prev.ID](bool) { muteHeld_ = au_->SetMute(true, device).has_value(); },
      from, 0, prev.ID);
  st_.Log("mute", "{}: fading out on {} (was {}%, muted={}), restoring at {}", w.Prayer, base::Quote(prev.Device),
          base::Percent(prev.Volume), base::BoolText(prev.Muted), base::ClockHMS(w.End));
}

// Ends the window in force and puts its audio back.
void Engine::restoreLocked(const std::string& reason) {
  audio::Snapshot to = snapshot_;
  std::string done = restoredMessage(reason, to);
  startRestoreLocked(restoreJob{std::move(to), reason, std::move(done), true, std::nullopt});
}

void Engine::startRestoreLocked(restoreJob job) {
  // A fade-out still running stops here, before its mute can land on top of the restore.
  fader_.Stop();
  {
    std::lock_guard lock(mu_);
    state_ = phaseRestoring;
    activeWin_.reset();
    overridden_ = false;
    owed_ = std::move(job);
  }
  warned_.clear();
  restoreAttemptLocked();
}

// Sets the flag, then the level: faded up on a window's first attempt, at once on a retry. The
// record stays until both are in place; a failure is retried on the next tick.
void Engine::restoreAttemptLocked() {
  restoreJob& job = *owed_;
  base::Result<void> st =
      onRestoreDeviceLocked([&](const std::string& device) { return au_->SetMute(job.to.Muted, device); });
  if (st && job.fade && !job.to.Muted) {
    job.fade = false;                    // a fade-up that misses its end is finished by a retry
    (void)au_->SetVolume(0, job.to.ID);  // unmuted at silence: the fade starts from there
    startFadeLocked(
        fadeTime(st_.Settings()),
        [this, done = job.doneMsg](bool landed) {
          if (landed) finishRestore(done);
        },
        0, job.to.Volume, job.to.ID);
    return;
  }
  if (st) st = onRestoreDeviceLocked([&](const std::string& device) { return au_->SetVolume(job.to.Volume, device); });
  if (!st) {
    warnOnceLocked(st.error().message,
                   fmt::format("audio not restored yet ({}): {} — retrying", job.reason, st.error().message));
    return;
  }
  finishRestore(job.doneMsg);
}

// The level and the flag are back: only now does the record go, so that a crash before this
// point leaves it for the next start to repair. Runs on the fade's task or under `cycleMu_`.
void Engine::finishRestore(const std::string& doneMsg) {
  // A record that cannot be emptied makes the next start set the same values once more.
  (void)st_.ClearMuteState();
  st_.Log("restore", doneMsg);
  std::lock_guard lock(mu_);
  state_ = phaseIdle;
  owed_.reset();
}

// Runs `op` on the device the window muted; once that device has been missing for a while, on
// the default output, with a warning.
base::Result<void> Engine::onRestoreDeviceLocked(const std::function<base::Result<void>(const std::string&)>& op) {
  audio::Snapshot& to = owed_->to;
  base::Result<void> st = op(to.ID);
  if (st || to.ID.empty()) return st;
  base::Result<bool> present = au_->HasDevice(to.ID);
  if (!present || *present) return st;
  std::optional<base::Nanos>& since = owed_->deviceMissingSince;
  if (!since) since = clock_->Boot();
  if (clock_->Boot() - *since < kDeviceGrace) {
    return base::Fail(fmt::format("output device {} is not there", base::Quote(to.Device)));
  }
  st_.Log("warn", "output device {} is gone — restoring on the default output", base::Quote(to.Device));
  to.ID.clear();
  return op(to.ID);
}

void Engine::warnOnceLocked(const std::string& cause, const std::string& msg) {
  if (warned_.insert(cause).second) st_.Log("warn", msg);
}

void Engine::endWindowLocked() {
  std::lock_guard lock(mu_);
  state_ = phaseIdle;
  activeWin_.reset();
  overridden_ = false;
  owed_.reset();
}

Engine::phase Engine::currentPhase() {
  std::lock_guard lock(mu_);
  return state_;
}

void Engine::startFadeLocked(base::Nanos duration, fadeCompletion completion, float from, float to,
                             std::string device) {
  fader_.Start([this, duration, completion = std::move(completion), from, to, device = std::move(device)](
                   std::stop_token stop) { return fade(stop, duration, completion, from, to, device); });
}

bool Engine::fade(std::stop_token stop, base::Nanos duration, const fadeCompletion& completion, float from, float to,
                  const std::string& device) {
  if (stop.stop_requested()) return false;
  base::Result<void> last;
  if (duration <= base::Nanos::zero()) {
    last = au_->SetVolume(to, device);
  } else {
    const base::Nanos step = duration / kFadeSteps;
    for (int i = 1; i <= kFadeSteps; ++i) {
      // The last step lands on the target itself: the float arithmetic can miss it by a hair.
      float level = i == kFadeSteps ? to : from + ((to - from) * static_cast<float>(i)) / kFadeSteps;
      last = au_->SetVolume(level, device);  // a step that fails is passed over; the next may work
      if (!clock_->Sleep(step, stop)) return false;
    }
  }
  if (stop.stop_requested()) return false;
  if (completion) completion(last.has_value());
  return true;
}

}  // namespace dormel::scheduler
