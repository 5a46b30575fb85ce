#pragma once

// Civil time in a named zone, from the operating system's own zone rules.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "timings/model.h"

namespace dormel::timings {

// The civil offset from UTC, in seconds east, of a zone named by its zoneinfo id ("Asia/Beirut")
// at an instant, daylight saving included, from the operating system's zone rules. Nothing when
// the system does not know the zone.
std::optional<int64_t> ZoneOffsetSeconds(std::string_view zone, std::chrono::sys_seconds at);

// The region's clock offset from UTC, in seconds east, at an instant: its zone's where it names
// one that the system knows, else its fixed offset.
int32_t OffsetAt(const Region& region, base::Instant at);

// The zoneinfo id of the zone the system's clock is set to ("Africa/Cairo"); empty when the
// system does not say. On Linux: TZ, else the link /etc/localtime, else /etc/timezone; on
// Windows: the zone's key, read with the user's country where one key covers several zones.
std::string SystemZone();

}  // namespace dormel::timings
