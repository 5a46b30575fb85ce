#include "autostart/autostart.h"

namespace dormel::autostart {

const Messages& PlatformMessages() {
  static const Messages kWindows{
      "start-with-Windows setup failed: {}",
      "start-with-Windows shortcut created in the Startup folder",
      "start-with-Windows disabled (shortcut removed)",
      "start-with-Windows update failed: {}",
      "start-with-Windows enabled (shortcut created in Startup folder)",
      "start-with-Windows disabled (shortcut removed)",
  };
  return kWindows;
}

}  // namespace dormel::autostart
