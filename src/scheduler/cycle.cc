#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/format.h"
#include "scheduler/scheduler.h"
#include "scheduler/ticker.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

constexpr base::Nanos kTickPeriod = 1s;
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

}  // namespace

Scheduler::Scheduler(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock)
    : st_(st), au_(std::move(au)), clock_(std::move(clock)), lastTick_(clock_->Boot()) {}

Scheduler::~Scheduler() {
  tests_.Wait();
  fader_.Stop();
}

std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au) {
  return New(st, std::move(au), SystemClock());
}

std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock) {
  return std::make_unique<Scheduler>(st, std::move(au), std::move(clock));
}

void Scheduler::RecoverOrphan() {
  store::MuteState rec = st_.MuteState();
  if (!rec.Active) return;
  st_.Log("warn", "found orphaned mute from previous run (window ended {}) — restoring audio",
          base::ClockHMS(rec.WindowEnd));
  if (au_->SetMute(rec.PrevMuted)) (void)au_->SetVolume(rec.PrevVolume);
  (void)st_.ClearMuteState();
  st_.Log("restore", "audio restored after unclean shutdown (volume {}%, muted={})", base::Percent(rec.PrevVolume),
          base::BoolText(rec.PrevMuted));
}

void Scheduler::Run() {
  wg_.Add();
  {
    std::lock_guard lock(mu_);
    lastTick_ = clock_->Boot();
  }
  RunTicker(*clock_, stop_.get_token(), kTickPeriod, [this] { tick(clock_->Now()); });
  wg_.Done();
}

void Scheduler::Shutdown() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    if (state_ == phaseMuted && !overridden_) {
      restoreLocked("app shutting down");
      endWindowLocked();
    }
  }
  stop_.request_stop();
  wg_.Wait();
  tests_.Wait();
  fader_.Wait();  // the restore's fade-up, so that the saved level is in place
  au_->Close();
}

void Scheduler::tick(const base::Time& now) {
  std::lock_guard lock(mu_);
  if (closing_) return;
  base::Nanos boot = clock_->Boot();
  base::Nanos gap = boot - lastTick_;
  lastTick_ = boot;
  if (gap > kGapWarning) {
    base::Nanos rounded = std::chrono::duration_cast<std::chrono::seconds>(gap + 500ms);
    st_.Log("warn", "tick gap of {} detected (sleep/resume)", base::FormatSpan(rounded));
  }
  if (state_ == phaseMuted) {
    tickMutedLocked(now);
    return;
  }
  if (snoozed_ && now < *snoozed_) return;
  std::optional<WindowInfo> w = currentWindow(now);
  if (!w) return;
  if (now.utc - w->Azaan.utc > kBeginGrace) return;
  if (w->End.utc - now.utc < kMinRemaining) return;
  beginWindowLocked(*w);
}

void Scheduler::tickMutedLocked(const base::Time& now) {
  const WindowInfo w = *activeWin_;
  // Until the fade-out has muted, an unmuted endpoint is the fade's doing, not the user's.
  if (!overridden_ && fader_.Finished()) {
    base::Result<bool> muted = au_->IsMuted();
    if (muted && !*muted) {
      overridden_ = true;
      (void)st_.ClearMuteState();
      st_.Log("override", "user unmuted during {} window — standing down, their choice wins", w.Prayer);
    }
  }
  if (now > w.End) {
    if (overridden_) {
      st_.Log("restore", "{} window ended (user had overridden; nothing to restore)", w.Prayer);
    } else {
      restoreLocked(fmt::format("{} window complete", w.Prayer));
    }
    endWindowLocked();
  }
}

void Scheduler::beginWindowLocked(const WindowInfo& w) {
  // A restore's fade-up may still run: its level goes in place at once, so that the snapshot
  // reads the level the user had, not a point on the way up.
  if (std::optional<float> level = fader_.Stop()) (void)au_->SetVolume(*level);
  base::Result<audio::Snapshot> snap = au_->Snapshot();
  if (!snap) {
    st_.Log("error", "cannot read audio state, skipping {} window: {}", w.Prayer, snap.error().Message());
    return;
  }
  store::MuteState rec{true, w.Prayer, snap->Volume, snap->Muted, w.End, snap->Device};
  if (base::Status saved = st_.SaveMuteState(rec); !saved) {
    st_.Log("error", "cannot persist mute state, skipping {} window: {}", w.Prayer, saved.error().Message());
    return;
  }
  state_ = phaseMuted;
  activeWin_ = w;
  snapshot_ = *snap;
  overridden_ = false;
  store::Settings settings = st_.Settings();
  startFadeLocked(fadeTime(settings), [this] { (void)au_->SetMute(true); }, snap->Volume, 0);
  st_.Log("mute", "{}: fading out on {} (was {}%, muted={}), restoring at {}", w.Prayer, base::Quote(snap->Device),
          base::Percent(snap->Volume), base::BoolText(snap->Muted), base::ClockHMS(w.End));
}

void Scheduler::restoreLocked(const std::string& reason) {
  // A fade-out still running stops here, before its mute can land on top of the restore.
  fader_.Stop();
  store::Settings settings = st_.Settings();
  (void)au_->SetMute(snapshot_.Muted);
  if (!snapshot_.Muted) {
    (void)au_->SetVolume(0);
    startFadeLocked(fadeTime(settings), nullptr, 0, snapshot_.Volume);
  } else {
    (void)au_->SetVolume(snapshot_.Volume);
  }
  (void)st_.ClearMuteState();
  st_.Log("restore", "{} — restored to {}% (muted={})", reason, base::Percent(snapshot_.Volume),
          base::BoolText(snapshot_.Muted));
}

void Scheduler::endWindowLocked() {
  state_ = phaseIdle;
  activeWin_.reset();
  overridden_ = false;
}

void Scheduler::startFadeLocked(base::Nanos duration, std::function<void()> completion, float from, float to) {
  fader_.Start(
      [this, duration, completion = std::move(completion), from, to](std::stop_token stop) {
        return fade(stop, duration, completion, from, to);
      },
      to);
}

bool Scheduler::fade(std::stop_token stop, base::Nanos duration, const std::function<void()>& completion, float from,
                     float to) {
  if (stop.stop_requested()) return false;
  if (duration <= base::Nanos::zero()) {
    (void)au_->SetVolume(to);
  } else {
    const base::Nanos step = duration / kFadeSteps;
    for (int i = 1; i <= kFadeSteps; ++i) {
      // The last step lands on the target itself: the float arithmetic can miss it by a hair.
      float level = i == kFadeSteps ? to : from + ((to - from) * static_cast<float>(i)) / kFadeSteps;
      (void)au_->SetVolume(level);
      if (!clock_->Sleep(step, stop)) return false;
    }
  }
  if (stop.stop_requested()) return false;
  if (completion) completion();
  return true;
}

}  // namespace dormel::scheduler
