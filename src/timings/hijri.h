#pragma once

// The Umm al-Qura calendar of Saudi Arabia: the Hijri date of a Gregorian one, for Ramadan's rules
// and for the dashboard.

#include <cstdint>
#include <optional>

#include "base/json_write.h"

namespace dormel::timings {

struct HijriDate {
  int64_t year = 0;
  int64_t month = 0;  // 1 Muharram ... 9 Ramadan ... 12 Dhu al-Hijjah
  int64_t day = 0;
  bool operator==(const HijriDate&) const = default;
};

inline constexpr int64_t kRamadan = 9;

// The Umm al-Qura date of a Gregorian calendar date; nothing outside the calendar's table
// (before 1 Muharram 1300, 1882-11-12, or after the end of 1600, 2174-11-25).
std::optional<HijriDate> UmmAlQuraDate(int64_t year, int64_t month, int64_t day);
bool IsRamadan(int64_t year, int64_t month, int64_t day);

void WriteJson(base::JsonWriter& w, const HijriDate& d);

}  // namespace dormel::timings
