#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/format.h"
#include "scheduler/internal/engine.h"

namespace dormel::scheduler {

using namespace std::chrono_literals;

namespace {

// How often a restore is tried on an output that is there but refuses it, once it has been
// parked waiting for that output.
constexpr base::Nanos kWaitingRetry = 60s;
// How long after an output returns during a window an unmute is its server settling, not the user.
constexpr base::Nanos kReturnGrace = 5s;
constexpr base::Nanos kGapWarning = 10s;
constexpr base::Nanos kBeginGrace = 30s;  // a window begins no later than this after its azaan
constexpr base::Nanos kMinRemaining = 30s;
constexpr int kFadeSteps = 20;
constexpr int64_t kHeadsUpLimit = 24 * 60;  // minutes; the settings file may hold anything
// Fade times come from the settings file, which may hold anything; this keeps the nanosecond
// arithmetic in range.
constexpr int64_t kFadeSecondsLimit = 10'000'000;

base::Nanos FadeTime(const store::Settings& s) {
  return std::chrono::seconds(std::clamp(s.fadeSeconds, -kFadeSecondsLimit, kFadeSecondsLimit));
}

// The restore's event: the reason's words and values, then the level and the flag put back.
base::CodedText RestoredMessage(const base::CodedText& reason, float volume, bool muted) {
  std::vector<std::string> values = reason.values;
  values.push_back(base::Percent(volume));
  values.push_back(base::BoolText(muted));
  return base::CodedText{
      reason.code + "Restored", std::move(values),
      fmt::format("{} — restored to {}% (muted={})", reason.text, base::Percent(volume), base::BoolText(muted))};
}

// What a waiting restore puts back, and on which output.
audio::Snapshot OwedLevels(const store::WaitingRestore& w) {
  return audio::Snapshot{w.volume, w.muted, w.device, w.deviceId, w.channels};
}

base::CodedText WaitingMessage(const std::string& device) {
  return base::Coded("outputAway", "output device {} is not there — its sound is put back when it returns",
                     base::Quote(device));
}

// A waiting restore's event as it was written into the record.
base::CodedText DoneOf(const store::WaitingRestore& w) { return base::CodedText{w.doneCode, w.doneValues, w.done}; }

}  // namespace

// The road of one window: idle until a window may begin; muted until its end (watching for the
// user's own unmute); restoring until the level and the flag are really back.
void Engine::Tick(const base::Time& now) {
  std::lock_guard cycle(cycleMu_);
  if (closing_) return;
  NoteTickLocked();
  TickWaitingLocked();
  {
    std::lock_guard lock(mu_);
    if (skipped_ && skipped_->end <= now) skipped_.reset();
    if (heldForCall_ && heldForCall_->end <= now) heldForCall_.reset();
  }
  switch (CurrentPhase()) {
    case PhaseIdle: TickIdleLocked(now); break;
    case PhaseMuted: TickMutedLocked(now); break;
    case PhaseRestoring:
      TickIdleLocked(now);  // a window that begins takes the owed restore over
      if (CurrentPhase() == PhaseRestoring) TickRestoringLocked();
      break;
  }
  lastTick_ = clock_->Boot();
}

// Warns of a gap since the previous tick ended, on the clock that counts through sleep: a
// tick that waited for a slow audio server does not count as a gap.
void Engine::NoteTickLocked() {
  base::Nanos gap = clock_->Boot() - lastTick_;
  if (gap <= kGapWarning) return;
  base::Nanos rounded = std::chrono::duration_cast<std::chrono::seconds>(gap + 500ms);
  st_.Log("warn",
          base::CodedText{"tickGap",
                          {fmt::format("{}", std::chrono::duration_cast<std::chrono::seconds>(rounded).count())},
                          fmt::format("tick gap of {} detected (sleep/resume)", base::FormatSpan(rounded))});
}

void Engine::TickIdleLocked(const base::Time& now) {
  store::Settings settings = st_.Settings();
  std::optional<DayTable> today = TodayTable(settings, now);
  if (!today) return;
  const std::vector<WindowInfo> windows = WindowsFor(settings, now, *today);
  HeadsUpLocked(settings, now, windows);
  {
    std::lock_guard lock(mu_);
    if (snoozed_ && now < *snoozed_) return;
  }
  const std::optional<WindowInfo> current = WindowAt(windows, now);
  if (!current) return;
  const WindowInfo& w = *current;
  if (ranOut_ && SameWindow(*ranOut_, w)) return;
  if (SkippedLocked(w)) return;
  if (now.utc - w.azaan.utc > kBeginGrace) return;
  if (w.end.utc - now.utc < kMinRemaining) return;
  if (HeldForCallLocked(w)) return;
  if (settings.calls != store::kMuteInCalls && InCallLocked()) return HoldForCallLocked(w);
  BeginWindowLocked(w);
}

// Once per window, as soon as it is no more than the set minutes away: none for a window that a
// snooze covers or that is skipped, and none while the microphone is in use.
void Engine::HeadsUpLocked(const store::Settings& settings, const base::Time& now,
                           const std::vector<WindowInfo>& today) {
  if (settings.headsUpMinutes <= 0 || !alerts_) return;
  const base::Nanos lead = std::chrono::minutes(std::min(settings.headsUpMinutes, kHeadsUpLimit));
  const base::Time horizon = base::Add(now, lead);
  std::optional<WindowInfo> next;
  auto first = std::ranges::find_if(today, [&now](const WindowInfo& w) { return now < w.start; });
  if (first != today.end()) {
    next = *first;
  } else if (DayClock clock = ClockOf(settings); clock.Civil(horizon).day != clock.Civil(now).day) {
    next = NextWindow(now);  // tomorrow's first, when it may be near
  }
  if (!next || horizon < next->start) return;
  if (headsUpFor_ && SameWindow(*headsUpFor_, *next)) return;
  headsUpFor_ = next;
  {
    std::lock_guard lock(mu_);
    if (snoozed_ && next->start < *snoozed_) return;
    if (skipped_ && SameWindow(*skipped_, *next)) return;
  }
  if (InCallLocked()) return;
  alerts_(Alert{Alert::Kind::HeadsUp, *next});
}

bool Engine::InCallLocked() {
  base::Result<bool> recording = au_->CaptureInUse();
  if (recording) return *recording;
  const std::string& cause = recording.error().message;
  if (captureWarned_.insert(cause).second) {
    st_.Log("warn", base::Coded("captureUnknown", "cannot tell whether the microphone is in use ({}) — muting as usual",
                                cause));
  }
  return false;
}

bool Engine::HeldForCallLocked(const WindowInfo& w) {
  std::lock_guard lock(mu_);
  return heldForCall_ && SameWindow(*heldForCall_, w);
}

// The window passes unmuted, as a skipped one does; Mute now still mutes it.
void Engine::HoldForCallLocked(const WindowInfo& w) {
  {
    std::lock_guard lock(mu_);
    heldForCall_ = w;
  }
  st_.Log("call",
          base::Coded("heldForCall", "{} window: the microphone is in use — sound left on for the call until {}",
                      w.prayer, base::ClockHM(w.end)));
  if (alerts_) alerts_(Alert{Alert::Kind::HeldForCall, w});
}

void Engine::TickMutedLocked(const base::Time& now) {
  const WindowInfo w = *activeWin_;
  // Until the fade-out has muted, an unmuted endpoint is the fade's doing, not the user's. The
  // device asked is the one the window muted, whichever is the default now.
  if (!overridden_ && fader_.Finished()) {
    if (!muteHeld_) {
      RetryMuteLocked(w);
    } else {
      WatchOutputLocked(w);
    }
  }
  // A wall clock set back during the window does not lengthen it.
  if (now <= w.end && clock_->Boot() <= activeEndBoot_) return;
  ranOut_ = w;
  if (overridden_) {
    st_.Log("restore",
            base::Coded("endedOverridden", "{} window ended (user had overridden; nothing to restore)", w.prayer));
    EndWindowLocked();
    return;
  }
  RestoreLocked(base::Coded("windowComplete", "{} window complete", w.prayer));
}

// The closing mute failed: retried every tick, since at level zero the user would take an
// unmuted output for a broken one.
void Engine::RetryMuteLocked(const WindowInfo& w) {
  base::Result<void> muted = au_->SetMute(true, snapshot_.id);
  muteHeld_ = muted.has_value();
  {
    std::lock_guard lock(mu_);
    mutePending_ = !muted;
  }
  if (!muted) {
    WarnOnceLocked(muted.error().message, base::Coded("notMutedYet", "output not muted yet ({} window): {} — retrying",
                                                      w.prayer, muted.error().message));
  }
}

// An unmuted output is the user's choice, unless it went away during the window and answers
// unmuted just after its return: then its audio server has not kept its state, and it is muted
// again.
void Engine::WatchOutputLocked(const WindowInfo& w) {
  base::Result<bool> muted = au_->IsMuted(snapshot_.id);
  if (!muted) {
    if (AbsentLocked(snapshot_.id)) deviceLeft_ = true;
    return;
  }
  if (deviceLeft_) {
    deviceLeft_ = false;
    returnedAt_ = clock_->Boot();
  }
  if (*muted) return;
  if (returnedAt_ && clock_->Boot() - *returnedAt_ <= kReturnGrace) {
    returnedAt_.reset();
    (void)au_->SetVolume(0, snapshot_.id);
    muteHeld_ = au_->SetMute(true, snapshot_.id).has_value();
    st_.Log("mute", base::Coded("outputBackMuted", "{}: output device {} is back — muted again until {}", w.prayer,
                                base::Quote(snapshot_.device), base::ClockHMS(w.end)));
    return;
  }
  StandDownLocked();
  st_.Log("override",
          base::Coded("userUnmuted", "user unmuted during {} window — standing down, their choice wins", w.prayer));
}

void Engine::StandDownLocked() {
  {
    std::lock_guard lock(mu_);
    overridden_ = true;
    mutePending_ = false;
    windowRec_ = {};
  }
  // Not emptied, the record would only make the next start undo the user's choice once more.
  (void)SaveRecord();
}

// Whether the user asked for this window to pass unmuted; the ask lapses at the window's end.
bool Engine::SkippedLocked(const WindowInfo& w) {
  bool first = false;
  {
    std::lock_guard lock(mu_);
    if (!skipped_ || !SameWindow(*skipped_, w)) return false;
    first = !std::exchange(skipNoted_, true);
  }
  if (first) {
    st_.Log("skip",
            base::Coded("skipped", "{} window skipped, as asked — not muted until {}", w.prayer, base::ClockHM(w.end)));
  }
  return true;
}

void Engine::TickRestoringLocked() {
  if (!fader_.Idle()) return;  // the fade-up is putting the level back
  if (CurrentPhase() != PhaseRestoring) return;
  RestoreAttemptLocked();
}

void Engine::BeginWindowLocked(const WindowInfo& w) {
  // A restore still owed stops here; its level stays the one to put back, since the endpoint
  // now shows a point on the way up, or our own mute.
  fader_.Stop();
  std::optional<audio::Snapshot> owed;
  if (CurrentPhase() == PhaseRestoring && owed_) owed = owed_->to;
  base::Result<audio::Snapshot> snap = au_->Snapshot();
  if (!snap) {
    st_.Log("error", base::Coded("noAudioState", "cannot read audio state, skipping {} window: {}", w.prayer,
                                 snap.error().message));
    return;
  }
  if (!owed) owed = TakeWaitingLocked(snap->id);
  const audio::Snapshot prev = owed ? *owed : *snap;
  {
    std::lock_guard lock(mu_);
    windowRec_ =
        store::MuteState{true, w.prayer, prev.volume, prev.muted, w.end, prev.device, prev.id, {}, prev.channels};
  }
  if (base::Result<void> saved = SaveRecord(); !saved) {
    {
      std::lock_guard lock(mu_);
      windowRec_ = {};
    }
    st_.Log("error", base::Coded("recordNotSaved", "cannot persist mute state, skipping {} window: {}", w.prayer,
                                 saved.error().message));
    return;
  }
  deviceLeft_ = false;
  returnedAt_.reset();
  warned_.clear();
  {
    std::lock_guard lock(mu_);
    state_ = PhaseMuted;
    activeWin_ = w;
    activeEndBoot_ = clock_->Boot() + (w.end.utc - clock_->Now().utc);
    snapshot_ = prev;
    overridden_ = false;
    mutePending_ = false;
    owed_.reset();
  }
  float from = snap->id == prev.id ? snap->volume : 0;
  muteHeld_ = false;
  // A mute that fails here is retried by the ticks that follow.
  StartFadeLocked(
      FadeTime(st_.Settings()), [this, device = prev.id](bool) { muteHeld_ = au_->SetMute(true, device).has_value(); },
      from, 0, prev.id);
  st_.Log("mute", base::Coded("fadingOut", "{}: fading out on {} (was {}%, muted={}), restoring at {}", w.prayer,
                              base::Quote(prev.device), base::Percent(prev.volume), base::BoolText(prev.muted),
                              base::ClockHMS(w.end)));
}

// Ends the window in force and puts its audio back.
void Engine::RestoreLocked(const base::CodedText& reason, bool fade) {
  audio::Snapshot to = snapshot_;
  base::CodedText done = RestoredMessage(reason, to.volume, to.muted);
  StartRestoreLocked(RestoreJob{std::move(to), reason.text, std::move(done), fade});
}

void Engine::StartRestoreLocked(RestoreJob job) {
  // A fade-out still running stops here, before its mute can land on top of the restore.
  fader_.Stop();
  {
    std::lock_guard lock(mu_);
    state_ = PhaseRestoring;
    activeWin_.reset();
    overridden_ = false;
    mutePending_ = false;
    owed_ = std::move(job);
  }
  warned_.clear();
  RestoreAttemptLocked();
}

// Sets the flag, then the level: faded up on a window's first attempt, at once on a retry. The
// record stays until both are in place; a failure is retried on the next tick.
void Engine::RestoreAttemptLocked() {
  RestoreJob& job = *owed_;
  const bool fadeUp = job.fade && !job.to.muted;
  base::Result<void> st = fadeUp ? au_->SetMute(false, job.to.id) : PutBackLocked(job.to);
  if (st && fadeUp) {
    job.fade = false;                    // a fade-up that misses its end is finished by a retry
    (void)au_->SetVolume(0, job.to.id);  // unmuted at silence: the fade starts from there
    StartFadeLocked(
        FadeTime(st_.Settings()),
        [this, done = job.done, to = job.to](bool landed) {
          if (!landed) return;
          PutBalanceBack(to);
          FinishRestore(done);
        },
        0, job.to.volume, job.to.id);
    return;
  }
  if (!st && AbsentLocked(job.to.id)) {
    ParkLocked();
    return;
  }
  if (!st) {
    {
      std::lock_guard lock(mu_);
      job.failing = true;
    }
    WarnOnceLocked(st.error().message, base::Coded("notRestoredYet", "audio not restored yet ({}): {} — retrying",
                                                   job.reason, st.error().message));
    return;
  }
  FinishRestore(job.done);
}

// The level and the flag are back: only now does the record go, so that a crash before this
// point leaves it for the next start to repair. Runs on the fade's task or under `cycleMu_`.
void Engine::FinishRestore(const base::CodedText& done) {
  {
    std::lock_guard lock(mu_);
    windowRec_ = {};
  }
  // A record that cannot be emptied makes the next start set the same values once more.
  (void)SaveRecord();
  st_.Log("restore", done);
  std::lock_guard lock(mu_);
  state_ = PhaseIdle;
  owed_.reset();
}

// The flag, the level and each channel, at once.
base::Result<void> Engine::PutBackLocked(const audio::Snapshot& to) {
  DORMEL_TRY(au_->SetMute(to.muted, to.id));
  DORMEL_TRY(au_->SetVolume(to.volume, to.id));
  PutBalanceBack(to);
  return {};
}

// Each channel's level as it was, where the platform told them: a fade through silence, or a
// restart, loses the balance that the level alone cannot carry. An output that refuses keeps
// the level just set.
void Engine::PutBalanceBack(const audio::Snapshot& to) {
  if (to.channels.size() > 1) (void)au_->SetChannels(to.channels, to.id);
}

// Whether the output with this id is known to be gone; the default output never is.
bool Engine::AbsentLocked(const std::string& device) {
  if (device.empty()) return false;
  base::Result<bool> present = au_->HasDevice(device);
  return present && !*present;
}

// The owed restore's output is not there: the restore waits for it, in the record, and the
// program goes back to idle. Its level and flag go to no other output.
void Engine::ParkLocked() {
  const RestoreJob& job = *owed_;
  const std::string device = job.to.device;
  WaitingRestore w{store::WaitingRestore{job.to.device, job.to.id, job.to.volume, job.to.muted, job.reason,
                                         job.done.text, job.to.channels, job.done.code, job.done.values},
                   {},
                   true};
  {
    std::lock_guard lock(mu_);
    std::erase_if(waiting_, [&](const WaitingRestore& o) { return o.rec.deviceId == w.rec.deviceId; });
    waiting_.push_back(std::move(w));
    windowRec_ = {};
    state_ = PhaseIdle;
    owed_.reset();
  }
  (void)SaveRecord();
  st_.Log("warn", WaitingMessage(device));
}

// Puts back each waiting restore whose output has returned.
void Engine::TickWaitingLocked() {
  std::vector<WaitingRestore> pending;
  {
    std::lock_guard lock(mu_);
    pending = waiting_;
  }
  for (WaitingRestore& w : pending) {
    if (clock_->Boot() < w.nextTry) continue;
    base::Result<bool> present = au_->HasDevice(w.rec.deviceId);
    if (!present) continue;
    if (!*present && !w.announced) st_.Log("warn", WaitingMessage(w.rec.device));
    if (*present && RestoreWaitingLocked(w)) continue;
    w.announced = true;
    std::lock_guard lock(mu_);
    for (WaitingRestore& o : waiting_) {
      if (o.rec.deviceId != w.rec.deviceId) continue;
      o.nextTry = w.nextTry;
      o.announced = w.announced;
    }
  }
}

// One attempt on a waiting restore whose output is there; a refusal is tried again a minute later.
bool Engine::RestoreWaitingLocked(WaitingRestore& w) {
  base::Result<void> st = PutBackLocked(OwedLevels(w.rec));
  if (!st) {
    w.nextTry = clock_->Boot() + kWaitingRetry;
    WarnOnceLocked(st.error().message,
                   base::Coded("notRestoredYetWaiting", "audio not restored yet ({}): {} — retrying every minute",
                               w.rec.reason, st.error().message));
    return false;
  }
  {
    std::lock_guard lock(mu_);
    std::erase_if(waiting_, [&](const WaitingRestore& o) { return o.rec.deviceId == w.rec.deviceId; });
  }
  (void)SaveRecord();
  st_.Log("restore", DoneOf(w.rec));
  return true;
}

// The waiting restore of this output, taken over by a window that begins on it: the level it
// owes is the one the window puts back.
std::optional<audio::Snapshot> Engine::TakeWaitingLocked(const std::string& device) {
  std::lock_guard lock(mu_);
  auto it = std::ranges::find_if(waiting_, [&](const WaitingRestore& w) { return w.rec.deviceId == device; });
  if (it == waiting_.end()) return std::nullopt;
  audio::Snapshot to = OwedLevels(it->rec);
  waiting_.erase(it);
  return to;
}

base::Result<void> Engine::SaveRecord() {
  std::lock_guard write(recordMu_);
  store::MuteState rec;
  {
    std::lock_guard lock(mu_);
    rec = windowRec_;
    for (const WaitingRestore& w : waiting_) rec.waiting.push_back(w.rec);
  }
  return st_.SaveMuteState(rec);
}

void Engine::WarnOnceLocked(const std::string& cause, const base::CodedText& msg) {
  if (warned_.insert(cause).second) st_.Log("warn", msg);
}

void Engine::EndWindowLocked() {
  std::lock_guard lock(mu_);
  state_ = PhaseIdle;
  activeWin_.reset();
  overridden_ = false;
  owed_.reset();
}

Engine::Phase Engine::CurrentPhase() {
  std::lock_guard lock(mu_);
  return state_;
}

void Engine::StartFadeLocked(base::Nanos duration, FadeCompletion completion, float from, float to,
                             std::string device) {
  fader_.Start([this, duration, completion = std::move(completion), from, to, device = std::move(device)](
                   std::stop_token stop) { return Fade(stop, duration, completion, from, to, device); });
}

bool Engine::Fade(std::stop_token stop, base::Nanos duration, const FadeCompletion& completion, float from, float to,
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
