#pragma once

// The scheduler module: today's mute windows, the cycle that fades, mutes and restores around
// them, and the status the dashboard shows.

#include <chrono>
#include <functional>
#include <memory>

#include "scheduler/controls.h"

namespace dormel::audio {
class Controller;
}
namespace dormel::store {
class Store;
}

namespace dormel::scheduler {

class Clock;

// How a shutdown puts the audio of a window in force back. AtOnce is for the end of the user's
// session: no fade, and each audio call limited to kSessionEndCallLimit.
enum class Restore { Fade, AtOnce };
inline constexpr std::chrono::milliseconds kSessionEndCallLimit{500};

// Mutes the default output around today's prayer times and puts it back afterwards. Every call
// may come from any thread. Made by New.
class Scheduler : public Controls {
 public:
  // Undoes an active-mute record left by an earlier run. Call once, before Run.
  virtual void RecoverOrphan() = 0;
  // Where alerts go. Call before Run. The sink is called from the tick and must neither wait nor
  // call back into the scheduler.
  virtual void OnAlert(std::function<void(const Alert&)> sink) = 0;
  // The tick loop, once a second; returns after Shutdown.
  virtual void Run() = 0;
  // Restores the audio if a window is in force and not overridden, stops the tick loop, waits
  // for the restore to finish and closes the audio controller. Call once. At the end of a
  // session the level is set at once rather than faded up: Windows ends a program that keeps
  // it waiting.
  virtual void Shutdown(Restore how) = 0;
  void Shutdown() { Shutdown(Restore::Fade); }
};

// A scheduler in the idle phase on the machine's clocks; it owns the controller.
std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au);
// The same on the given clocks.
std::unique_ptr<Scheduler> New(store::Store& st, std::unique_ptr<audio::Controller> au, std::shared_ptr<Clock> clock);

}  // namespace dormel::scheduler
