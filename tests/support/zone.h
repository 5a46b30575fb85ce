#pragma once

#include <optional>
#include <string>

namespace dormel::testing {

// Fixes the local zone to Gulf Standard Time (+04:00, no daylight saving) for the rest of the
// process. The Windows build takes the zone from the system (under Wine, from TZ as ctest sets
// it); the tests compute their times through the local zone and skip the few exact texts that
// need +04:00.
void UseDubaiZone();

#ifndef _WIN32
// While it lives, the local zone is `tz` (POSIX reads it from TZ); the zone before comes back
// at the end.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz);
  ~ZoneGuard();
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> saved_;
};
#endif

}  // namespace dormel::testing
