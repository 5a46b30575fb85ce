#pragma once

#include "base/error.h"
#include "base/time.h"
#include "scheduler/status.h"

namespace dormel::scheduler {

// What the user may ask of the scheduler, from the dashboard's API or from the tray's menu.
// Every call may come from any thread. Snooze, UnmuteNow and MuteNow may wait for the audio
// server, behind a tick that is talking to it; the rest never do.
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
  // The window in force gives the sound back at once and stands down until its end, as when the
  // user unmutes by hand. An error when nothing is muted, or when the sound cannot be put back.
  virtual base::Result<void> UnmuteNow() = 0;
  // Mutes for the rest of the prayer window whose time it is, which has not muted (begun late,
  // snoozed, or unmuted by the user). An error outside such a window.
  virtual base::Result<void> MuteNow() = 0;
  // The next window that has not begun passes without muting; the ones after it mute as usual.
  // Returns that window; an error when no window is known.
  virtual base::Result<WindowInfo> SkipNext() = 0;
  // That window passes without muting, if it has not begun; an error once it has.
  virtual base::Result<void> SkipWindow(const WindowInfo& w) = 0;
  virtual void CancelSkip() = 0;
};

}  // namespace dormel::scheduler
