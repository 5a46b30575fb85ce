#pragma once

#include <functional>
#include <string>

#include "app/notice.h"
#include "app/tray_menu.h"
#include "scheduler/controls.h"
#include "scheduler/status.h"
#include "store/store.h"

// The notices that the scheduler's alerts become, and what their actions do.
namespace dormel::app {

inline constexpr const char* kSnoozeAction = "snooze";
inline constexpr const char* kSkipAction = "skip";
inline constexpr const char* kMuteAction = "mute";

// The notice for an alert: the prayer, its azaan and when the sound goes, with its actions.
Notice NoticeFor(const scheduler::Alert& alert);

// Carries out what the user chose on an alert's notice. A click opens the dashboard; an action
// does nothing once the alert's window has passed, and Mute now only while the window is still
// left unmuted for a call.
void Answer(scheduler::Controls& sch, store::Store& st, const scheduler::Alert& alert, const std::string& key,
            const Opener& open);

// The scheduler's alert sink: each alert shown on `notices`, its answer carried out.
std::function<void(const scheduler::Alert&)> AlertsTo(Notifier& notices, scheduler::Controls& sch, store::Store& st,
                                                      Opener open);

}  // namespace dormel::app
