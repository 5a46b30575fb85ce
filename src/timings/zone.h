#pragma once

// Civil time in a named zone, from the operating system's own zone rules.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dormel::timings {

// The civil offset from UTC, in seconds east, of a zone named by its zoneinfo id ("Asia/Beirut")
// at an instant, daylight saving included, from the operating system's zone rules. Nothing when
// the system does not know the zone.
std::optional<int64_t> ZoneOffsetSeconds(std::string_view zone, std::chrono::sys_seconds at);

}  // namespace dormel::timings
