#pragma once

#include <string>

#include "base/error.h"

namespace dormel::autostart {

// Start with the user's session: a shell link in the Startup folder on Windows, an XDG
// autostart entry on Linux. Platform files implement LnkPath, Enable and Disable; Enabled and
// Reconcile are shared.

// Where the entry lives; the "file does not exist" error when the base folder is not set.
base::Result<std::string> LnkPath();
// True when the entry exists.
bool Enabled();
// Writes the entry for the running executable, replacing any existing one.
base::Result<void> Enable();
// Removes the entry; a missing entry counts as success.
base::Result<void> Disable();
// Makes the entry agree with `wanted`; answers whether it was created or removed.
base::Result<bool> Reconcile(bool wanted);

// The messages the start-up task and the settings endpoint log, in the platform's words.
struct Messages {
  const char* setupFailed;      // start-up task, kind "warn", one {} for the error
  const char* startCreated;     // start-up task, kind "start"
  const char* startRemoved;     // start-up task, kind "start"
  const char* updateFailed;     // settings endpoint, kind "warn", one {} for the error
  const char* settingsEnabled;  // settings endpoint, kind "settings"
  const char* settingsRemoved;  // settings endpoint, kind "settings"
};
const Messages& PlatformMessages();

}  // namespace dormel::autostart
