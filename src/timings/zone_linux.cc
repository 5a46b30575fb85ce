#ifndef __linux__
#error "Linux only"
#endif

#include <date/tz.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/env.h"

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

namespace {

// "Asia/Dubai" of ":Asia/Dubai" or of a path into a zoneinfo folder.
std::string ZoneOfName(std::string name) {
  if (name.starts_with(':')) name.erase(0, 1);
  if (size_t at = name.rfind("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
  if (name.starts_with("posix/") || name.starts_with("right/")) name.erase(0, 6);
  return name.starts_with('/') ? std::string() : name;
}

}  // namespace

std::string SystemZone() {
  if (std::string tz = base::EnvironmentVariable("TZ"); !tz.empty()) return ZoneOfName(tz);
  std::error_code ec;
  std::filesystem::path link = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) return ZoneOfName(link.string());
  std::ifstream file("/etc/timezone");
  std::string line;
  if (std::getline(file, line)) return ZoneOfName(line);
  return {};
}

}  // namespace dormel::timings
