#pragma once

// Where the dashboard is served: the one loopback port and URL that the program, its tray, its
// help text and a second instance all use.

#include <cstdint>
#include <string>

namespace dormel::app {

// The one port the dashboard listens on, on the loopback address only.
inline constexpr uint16_t kPort = 8091;

// The dashboard's one URL: no path, no trailing slash.
inline const std::string kDashboardURL = "http://127.0.0.1:" + std::to_string(kPort);

}  // namespace dormel::app
