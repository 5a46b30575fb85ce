#pragma once

#include "base/time.h"
#include "scheduler/status.h"

namespace dormel::scheduler {

// What the user may ask of the scheduler, from the dashboard's API or from the tray's menu.
// Every call may come from any thread. Only Snooze may wait for the audio server, behind a tick
// that is talking to it; the rest never do.
class Controls {
 public:
  virtual ~Controls() = default;
  virtual Status CurrentStatus() = 0;
  // Tomorrow's times and windows, as the scheduler will build them at tomorrow's first tick.
  virtual DayPlan Tomorrow() = 0;
  // No window begins for `span` from now; a window in force is ended and its audio restored.
  virtual void Snooze(base::Nanos span) = 0;
  virtual void CancelSnooze() = 0;
  // Starts an eight-second test window in a task of its own, unless a window is in force.
  virtual void TestMute() = 0;
};

}  // namespace dormel::scheduler
