#ifndef __linux__
#error "Linux only"
#endif

#include <date/tz.h>

#include <exception>
#include <string>

#include "timings/zone.h"

namespace dormel::timings {

std::optional<int64_t> ZoneOffsetSeconds(std::string_view zone, std::chrono::sys_seconds at) {
  try {
    const date::time_zone* tz = date::locate_zone(std::string(zone));
    return tz->get_info(at).offset.count();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dormel::timings
