#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/controller.h"
#include "base/time.h"
#include "scheduler/clock.h"
#include "scheduler/internal/day_clock.h"
#include "scheduler/internal/fader.h"
#include "scheduler/scheduler.h"
#include "scheduler/internal/tasks.h"
#include "scheduler/status.h"
#include "store/place_in_force.h"
#include "store/store.h"
#include "timings/fit.h"
#include "timings/model.h"

namespace dormel::scheduler {

struct SchedulerPeer;  // reaches the internals in tests

// The scheduler itself: its state, its tasks and the mute cycle (engine_*.cc), made by New.
//
// The locks. `cycleMu_` orders everything that acts on the audio (a tick, a snooze, a test
// cycle, the repair, the shutdown): it is held across audio calls, which may wait for a slow
// audio server. `mu_` guards the state that the status reads; it is held only for moments and
// never across an audio call, so the status always answers at once. The state is written with
// both held and may be read with either; the exceptions take `mu_` alone: the fade-up's end,
// and the snooze's cancel, which touches nothing but `snoozed_`. `recordMu_` makes each write of
// the mute record whole and from the latest state; `fitMu_` guards the fit, which the status
// may wait for while it is worked out. Order: `cycleMu_`, `recordMu_`, `mu_`, `fitMu_`, then
// the store's lock.
class Engine final : public Scheduler {
 public:
  Engine(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void RecoverOrphan() override;
  void OnAlert(std::function<void(const Alert&)> sink) override;
  void Run() override;
  using Scheduler::Shutdown;
  void Shutdown(Restore how) override;
  Status CurrentStatus() override;
  DayPlan Tomorrow() override;
  void Snooze(base::Nanos span) override;
  void CancelSnooze() override;
  void TestMute() override;
  base::Result<void> UnmuteNow() override;
  base::Result<void> MuteNow() override;
  base::Result<WindowInfo> SkipNext() override;
  base::Result<void> SkipWindow(const WindowInfo& w) override;
  void CancelSkip() override;

 private:
  friend struct SchedulerPeer;

  // Idle: nothing of ours in force. Muted: a window is in force. Restoring: a window is over but
  // its audio is not back yet (a fade-up under way, or a restore that failed and is retried).
  enum Phase : int { PhaseIdle = 0, PhaseMuted = 1, PhaseRestoring = 2 };

  // A restore that is owed: what to put back, on which device, and what to say once it is back.
  struct RestoreJob {
    audio::Snapshot to;
    std::string reason;    // for the warnings while it fails
    base::CodedText done;  // the "restore" event, written once the audio is back
    bool fade = true;      // fade the level up (the first attempt of a window's restore)
    bool failing = false;  // an attempt has failed: the status names it
  };

  // A restore parked until its output returns, and when it may next be tried should the output
  // be there and refuse it.
  struct WaitingRestore {
    store::WaitingRestore rec;
    base::Nanos nextTry{};
    bool announced = false;  // this run has said that the output is not there
  };

  static constexpr int kFriday = 5;  // base::Civil::weekday

  // Today's prayer times and where they come from.
  struct DayTable {
    std::string source;
    base::CodedText note;  // the source's note; a code and values only where a page can word it
    timings::DayTimes times;
    // Minutes that each calculated time may be published later than given (timings::PracticeDay),
    // which its window lasts the longer; none for an uploaded table.
    timings::DayTimes laterBy{};
    DayClock clock{};  // the clock the table was read on, which its windows are placed on
  };

  // Mute windows (engine_plan.cc). The callers read the settings once and hand them down.
  // The clock the settings' day is read on: the named place's zone, else the machine's.
  static DayClock ClockOf(const store::Settings& settings);
  static DayClock ClockOf(const store::PlaceInForce& in);
  std::optional<DayTable> TodayTable(const store::Settings& settings, const base::Time& now);
  static std::vector<WindowInfo> WindowsFor(const store::Settings& settings, const base::Time& now,
                                            const DayTable& day);
  std::optional<WindowInfo> CurrentWindow(const base::Time& now);
  // The window of `windows` that `now` falls in.
  static std::optional<WindowInfo> WindowAt(const std::vector<WindowInfo>& windows, const base::Time& now);
  // The first window that begins after `now`: today's, else tomorrow's first.
  std::optional<WindowInfo> NextWindow(const base::Time& now);
  // The calculation fitted to the region's official tables, worked out again only when the
  // region or the archive has changed. Takes `fitMu_`, then the store's lock.
  std::shared_ptr<const timings::Fit> FitFor(const timings::Region& region);

  // The mute cycle (engine_cycle.cc). Functions whose names end in "Locked" expect `cycleMu_` held.
  void Tick(const base::Time& now);
  void NoteTickLocked();
  void TickIdleLocked(const base::Time& now);
  void TickMutedLocked(const base::Time& now);
  void TickRestoringLocked();
  void RetryMuteLocked(const WindowInfo& w);
  void WatchOutputLocked(const WindowInfo& w);
  // The window in force leaves the sound as the user has it now, until its end.
  void StandDownLocked();
  bool SkippedLocked(const WindowInfo& w);
  void SkipLocked(const WindowInfo& w);
  // The heads-up before the first window that has not begun, once per window.
  void HeadsUpLocked(const store::Settings& settings, const base::Time& now, const std::vector<WindowInfo>& today);
  // Whether the microphone is in use; a check that fails counts as no call.
  bool InCallLocked();
  bool HeldForCallLocked(const WindowInfo& w);
  void HoldForCallLocked(const WindowInfo& w);
  void BeginWindowLocked(const WindowInfo& w);
  void RestoreLocked(const base::CodedText& reason, bool fade = true);
  void StartRestoreLocked(RestoreJob job);
  void RestoreAttemptLocked();
  void FinishRestore(const base::CodedText& done);
  base::Result<void> PutBackLocked(const audio::Snapshot& to);
  void PutBalanceBack(const audio::Snapshot& to);
  bool AbsentLocked(const std::string& device);
  void ParkLocked();
  void TickWaitingLocked();
  bool RestoreWaitingLocked(WaitingRestore& w);
  std::optional<audio::Snapshot> TakeWaitingLocked(const std::string& device);
  // Writes the mute record whole: the window's part and the restores waiting for their outputs.
  base::Result<void> SaveRecord();
  void WarnOnceLocked(const std::string& cause, const base::CodedText& msg);
  void EndWindowLocked();
  Phase CurrentPhase();
  // A fade's completion learns whether the last step put the level in place.
  using FadeCompletion = std::function<void(bool landed)>;
  void StartFadeLocked(base::Nanos duration, FadeCompletion completion, float from, float to, std::string device);
  bool Fade(std::stop_token stop, base::Nanos duration, const FadeCompletion& completion, float from, float to,
            const std::string& device);

  // The test cycle's task (engine_commands.cc).
  void TestCycle();

  std::mutex cycleMu_;
  std::mutex mu_;
  // The fit as last worked out, for the region and the archive size it was worked out from.
  struct FitCache {
    std::string region;
    size_t months = 0;
    std::shared_ptr<const timings::Fit> fit;
  };
  std::mutex fitMu_;  // guards fit_; taken after cycleMu_ or mu_, before the store's lock
  std::optional<FitCache> fit_;
  store::Store& st_;
  std::unique_ptr<audio::Controller> au_;
  std::shared_ptr<Clock> clock_;
  std::stop_source stop_;
  WorkCount running_;
  Phase state_ = PhaseIdle;
  std::optional<WindowInfo> activeWin_;
  // When the window in force ends on the elapsed-time clock, whatever the wall clock says: its
  // length from the moment it began.
  base::Nanos activeEndBoot_{};
  // The last window that ran to its end: a wall clock set back into it does not begin it again.
  std::optional<WindowInfo> ranOut_;
  audio::Snapshot snapshot_;  // what the window in force puts back, and on which device
  // The muted output went away during the window, and when it answered again: an unmute just
  // after its return is its audio server's doing, not the user's.
  bool deviceLeft_ = false;
  std::optional<base::Nanos> returnedAt_;
  bool mutePending_ = false;             // the closing mute has failed and is being retried
  store::MuteState windowRec_;           // the record's part for the window in force, if any
  std::vector<WaitingRestore> waiting_;  // restores owed to outputs that are not there
  std::mutex recordMu_;                  // one record write at a time, each from the latest state
  bool overridden_ = false;
  // Whether the window's closing mute has landed; until it has, an unmuted output is at the
  // level our fade left, not the user's choice. Set from the fader's task.
  std::atomic<bool> muteHeld_ = false;
  std::optional<base::Time> snoozed_;
  std::optional<WindowInfo> skipped_;      // the window the user asked to pass unmuted, until its end
  bool skipNoted_ = false;                 // its turn has come and the log has said so
  std::optional<WindowInfo> heldForCall_;  // left unmuted as it began, for a call, until its end
  std::optional<WindowInfo> headsUpFor_;   // the last window whose heads-up was decided
  std::function<void(const Alert&)> alerts_;
  std::set<std::string> captureWarned_;  // causes of failed capture checks already warned about
  std::optional<RestoreJob> owed_;       // while restoring
  std::set<std::string> warned_;         // causes already warned about while restoring
  base::Nanos lastTick_{};               // on the clock's elapsed-time scale: when the previous tick ended
  bool closing_ = false;                 // Shutdown has begun: nothing new starts
  // Last, so that their tasks end before anything they use goes away.
  Fader fader_;
  TaskGroup tests_;
};

}  // namespace dormel::scheduler
