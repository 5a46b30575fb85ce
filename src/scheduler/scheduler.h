#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/controller.h"
#include "base/json_write.h"
#include "base/time.h"
#include "scheduler/clock.h"
#include "scheduler/fader.h"
#include "scheduler/tasks.h"
#include "store/store.h"
#include "timings/model.h"

namespace dormel::scheduler {

// One mute window, covering Start up to but not including End.
struct WindowInfo {
  timings::Prayer Prayer;
  base::Time Start;
  base::Time Azaan;
  base::Time End;
};

// The record behind the dashboard (the body of GET /api/status).
struct Status {
  base::Time Now;
  std::string Region;
  std::string Source;
  std::string SourceNote;
  std::optional<timings::DayTimes> Today;
  std::optional<WindowInfo> Active;
  std::optional<WindowInfo> Next;
  std::optional<base::Time> SnoozedUntil;
  bool Overridden = false;
  std::optional<std::vector<std::string>> Warnings;
  bool IsFriday = false;
  std::map<std::string, std::array<int64_t, 2>> Windows;
};

void WriteJson(base::JsonWriter& w, const WindowInfo& win);
void WriteJson(base::JsonWriter& w, const Status& s);

struct SchedulerPeer;  // reaches the internals in tests

// Mutes the default output around today's prayer times and puts it back afterwards. One lock
// guards the state; it is held for a whole tick and for every user operation, and the store
// and the audio controller are called while it is held (scheduler lock, then store lock).
class Scheduler {
 public:
  Scheduler(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Undoes an active-mute record left by an earlier run. Call once, before Run.
  void RecoverOrphan();
  // The tick loop, once a second; returns after Shutdown.
  void Run();
  // Restores the audio if a window is in force and not overridden, stops the tick loop, waits
  // for the restore to finish and closes the audio controller. Call once.
  void Shutdown();

  // No window begins for `span` from now; a window in force is ended and its audio restored.
  void Snooze(base::Nanos span);
  void CancelSnooze();
  // Starts an eight-second test window in a task of its own, unless a window is in force.
  void TestMute();
  scheduler::Status CurrentStatus();

 private:
  friend struct SchedulerPeer;

  enum phase : int { phaseIdle = 0, phaseMuted = 1 };

  static constexpr int kFriday = 5;  // base::Civil::weekday

  // Today's prayer times and where they come from.
  struct dayTable {
    std::string source;
    std::string sourceNote;
    timings::DayTimes times;
  };

  // Mute windows (windows.cc). The callers read the settings once and hand them down.
  std::optional<dayTable> todayTable(const store::Settings& settings, const base::Time& now);
  static std::vector<WindowInfo> windowsFor(const store::Settings& settings, const base::Time& now,
                                            const timings::DayTimes& day);
  std::optional<WindowInfo> currentWindow(const base::Time& now);

  // The mute cycle (cycle.cc).
  void tick(const base::Time& now);
  void tickMutedLocked(const base::Time& now);
  void beginWindowLocked(const WindowInfo& w);
  void restoreLocked(const std::string& reason);
  void endWindowLocked();
  void startFadeLocked(base::Nanos duration, std::function<void()> completion, float from, float to);
  bool fade(std::stop_token stop, base::Nanos duration, const std::function<void()>& completion, float from, float to);

  // The test cycle's task (user.cc).
  void testCycle();

  std::mutex mu_;
  store::Store& st_;
  std::unique_ptr<audio::Controller> au_;
  std::shared_ptr<Clock> clock_;
  std::stop_source stop_;
  WaitGroup wg_;
  phase state_ = phaseIdle;
  std::optional<WindowInfo> activeWin_;
  audio::Snapshot snapshot_;
  bool overridden_ = false;
  std::optional<base::Time> snoozed_;
  base::Nanos lastTick_{};  // on the clock's elapsed-time scale
  bool closing_ = false;    // Shutdown has begun: nothing new starts
  // Last, so that their tasks end before anything they use goes away.
  Fader fader_;
  TaskGroup tests_;
};

// A scheduler in the idle phase on the machine's clocks; it owns the controller.
std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au);
// The same on the given clocks.
std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock);

}  // namespace dormel::scheduler
