#include "scheduler/scheduler.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "base/format.h"
#include "scheduler/internal/engine.h"
#include "scheduler/internal/ticker.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

constexpr base::Nanos kTickPeriod = 1s;

}  // namespace

std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au) {
  return New(st, std::move(au), SystemClock());
}

std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock) {
  return std::make_unique<Engine>(st, std::move(au), std::move(clock));
}

Engine::Engine(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock)
    : st_(st), au_(std::move(au)), clock_(std::move(clock)), lastTick_(clock_->Boot()) {}

Engine::~Engine() {
  tests_.Wait();
  fader_.Stop();
}

void Engine::RecoverOrphan() {
  std::lock_guard cycle(cycleMu_);
  store::MuteState rec = st_.MuteState();
  {
    std::lock_guard lock(mu_);
    for (store::WaitingRestore& w : rec.waiting) waiting_.push_back(WaitingRestore{std::move(w), {}});
    rec.waiting.clear();
    if (rec.active) windowRec_ = rec;
  }
  if (!rec.active) return;
  st_.Log("warn",
          base::Coded("orphanFound", "found orphaned mute from previous run (window ended {}) — restoring audio",
                      base::ClockHMS(rec.windowEnd)));
  audio::Snapshot to{rec.prevVolume, rec.prevMuted, rec.device, store::RecordedDeviceID(rec), rec.prevChannels};
  base::CodedText done = base::Coded("orphanRestored", "audio restored after unclean shutdown (volume {}%, muted={})",
                                     base::Percent(rec.prevVolume), base::BoolText(rec.prevMuted));
  StartRestoreLocked(RestoreJob{std::move(to), "unclean shutdown", std::move(done), false});
}

void Engine::OnAlert(std::function<void(const Alert&)> sink) {
  std::lock_guard cycle(cycleMu_);
  alerts_ = std::move(sink);
}

void Engine::Run() {
  running_.Add();
  {
    std::lock_guard cycle(cycleMu_);
    lastTick_ = clock_->Boot();
  }
  RunTicker(*clock_, stop_.get_token(), kTickPeriod, [this] { Tick(clock_->Now()); });
  running_.Done();
}

void Engine::Shutdown(Restore how) {
  // The session's end leaves seconds: a hung audio service may hold up the tick under way and
  // the restore only briefly.
  if (how == Restore::AtOnce) au_->LimitCalls(kSessionEndCallLimit);
  {
    std::lock_guard cycle(cycleMu_);
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    if (CurrentPhase() == PhaseMuted && !overridden_) {
      RestoreLocked(base::Coded("shuttingDown", "app shutting down"), how == Restore::Fade);
    }
    // A fade-up under way is finished at once.
    if (how == Restore::AtOnce && CurrentPhase() == PhaseRestoring) fader_.Stop();
    fader_.Wait();  // the restore's fade-up, so that the saved level is in place
    if (CurrentPhase() == PhaseRestoring) RestoreAttemptLocked();
    if (CurrentPhase() == PhaseRestoring) {
      st_.Log("warn",
              base::Coded("exitNotRestored", "exiting with the audio not restored — the next start puts it back"));
    }
  }
  stop_.request_stop();
  running_.Wait();
  tests_.Wait();
  au_->Close();
}

}  // namespace dormel::scheduler
