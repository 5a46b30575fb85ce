#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "timings/zone.h"

namespace dormel::timings {

namespace {

// The Windows names of the zones the catalogue uses.
constexpr std::array<std::pair<std::string_view, const wchar_t*>, 3> kWindowsNames = {{
    {"Africa/Cairo", L"Egypt Standard Time"},
    {"Asia/Amman", L"Jordan Standard Time"},
    {"Asia/Beirut", L"Middle East Standard Time"},
}};

const wchar_t* WindowsName(std::string_view zone) {
  for (const auto& [iana, name] : kWindowsNames) {
    if (iana == zone) return name;
  }
  return nullptr;
}

std::optional<DYNAMIC_TIME_ZONE_INFORMATION> FindZone(const wchar_t* name) {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &info) == ERROR_SUCCESS; ++i) {
    if (lstrcmpiW(info.TimeZoneKeyName, name) == 0) return info;
  }
  return std::nullopt;
}

// The zone's rules for a year. The registry walk is slow, so each answer is kept.
std::optional<TIME_ZONE_INFORMATION> RulesFor(std::string_view zone, WORD year) {
  static std::mutex mu;
  static std::map<std::pair<std::string, WORD>, std::optional<TIME_ZONE_INFORMATION>, std::less<>> known;
  std::lock_guard lock(mu);
  auto key = std::pair{std::string(zone), year};
  if (auto it = known.find(key); it != known.end()) return it->second;
  std::optional<TIME_ZONE_INFORMATION> rules;
  const wchar_t* name = WindowsName(zone);
  if (auto info = name ? FindZone(name) : std::nullopt) {
    TIME_ZONE_INFORMATION tzi{};
    if (GetTimeZoneInformationForYear(year, &*info, &tzi)) rules = tzi;
  }
  known.emplace(key, rules);
  return rules;
}

int64_t FileTimeSeconds(const SYSTEMTIME& st) {
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<int64_t>(u.QuadPart / 10'000'000);
}

}  // namespace

std::optional<int64_t> ZoneOffsetSeconds(std::string_view zone, std::chrono::sys_seconds at) {
  auto days = std::chrono::floor<std::chrono::days>(at);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss clock{at - days};
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
  utc.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
  utc.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
  utc.wHour = static_cast<WORD>(clock.hours().count());
  utc.wMinute = static_cast<WORD>(clock.minutes().count());
  utc.wSecond = static_cast<WORD>(clock.seconds().count());
  auto rules = RulesFor(zone, utc.wYear);
  SYSTEMTIME local{};
  if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) return std::nullopt;
  return FileTimeSeconds(local) - FileTimeSeconds(utc);
}

namespace {

// The zoneinfo ids of the Windows zones of the nine countries; where one key covers several
// countries, each country's own id (the user's country, ISO 3166 code) and the key's main one.
struct SystemName {
  const wchar_t* key;
  std::string_view country;  // empty: any other country
  std::string_view zone;
};

constexpr std::array<SystemName, 12> kSystemNames = {{
    {L"Arabian Standard Time", "OM", "Asia/Muscat"},
    {L"Arabian Standard Time", "", "Asia/Dubai"},
    {L"Arab Standard Time", "KW", "Asia/Kuwait"},
    {L"Arab Standard Time", "BH", "Asia/Bahrain"},
    {L"Arab Standard Time", "QA", "Asia/Qatar"},
    {L"Arab Standard Time", "YE", "Asia/Aden"},
    {L"Arab Standard Time", "", "Asia/Riyadh"},
    {L"Egypt Standard Time", "", "Africa/Cairo"},
    {L"Jordan Standard Time", "", "Asia/Amman"},
    {L"Middle East Standard Time", "", "Asia/Beirut"},
    {L"Syria Standard Time", "", "Asia/Damascus"},
    {L"Arabic Standard Time", "", "Asia/Baghdad"},
}};

std::string UserCountry() {
  wchar_t code[8] = {};
  GEOID geo = GetUserGeoID(GEOCLASS_NATION);
  if (geo == GEOID_NOT_AVAILABLE || GetGeoInfoW(geo, GEO_ISO2, code, 8, 0) == 0) return {};
  std::string out;
  for (const wchar_t* c = code; *c; ++c) out += static_cast<char>(*c);
  return out;
}

}  // namespace

std::string SystemZone() {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return {};
  std::string country = UserCountry();
  for (const SystemName& n : kSystemNames) {
    if (lstrcmpiW(info.TimeZoneKeyName, n.key) == 0 && (n.country.empty() || n.country == country)) {
      return std::string(n.zone);
    }
  }
  return {};
}

}  // namespace dormel::timings
