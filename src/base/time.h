#pragma once

// Time: nanosecond instants, Time (an instant with the clock offset it is shown in), the machine's
// local zone, calendar arithmetic, RFC 3339 text and the clock that counts through sleep.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dormel::base {

using Nanos = std::chrono::nanoseconds;
using Instant = std::chrono::sys_time<Nanos>;

// The time that stands for "no time", written as 0001-01-01T00:00:00Z. Nanosecond instants
// cannot reach year 1, so the earliest instant stands in for it.
inline constexpr Instant kZeroInstant = Instant::min();

// A point in time together with the clock offset it is shown in (seconds east of UTC).
struct Time {
  Instant utc = kZeroInstant;
  int32_t offset = 0;

  bool IsZero() const { return utc == kZeroInstant; }
  friend bool operator==(const Time& a, const Time& b) { return a.utc == b.utc; }
  friend auto operator<=>(const Time& a, const Time& b) { return a.utc <=> b.utc; }
};

// Calendar fields of a time on its own clock. Weekday: 0 is Sunday, 5 is Friday.
struct Civil {
  int64_t year = 1;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int weekday = 1;
};

Civil ToCivil(const Time& t);

// Offset of the machine's local zone at an instant, in seconds east of UTC.
int32_t LocalOffsetAt(Instant utc);
// The instant shown on the local clock.
Time InLocal(Instant utc);
// The current wall-clock time in the local zone.
Time Now();
// A local date and clock time; fields out of range carry over (day 32 is the next month's 1st).
Time LocalTime(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0, int64_t nanos = 0);
// Start of the calendar day of `t` in the local zone.
Time LocalMidnight(const Time& t);
// The same clock time `days` calendar days later (or earlier) in the local zone.
Time AddDays(const Time& t, int days);
// `t` moved by elapsed time, shown in the local zone.
Time Add(const Time& t, Nanos d);
int DaysInMonth(int64_t year, int month);

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and the offset, "Z" for UTC.
std::string FormatRFC3339(const Time& t);
std::optional<Time> ParseRFC3339(std::string_view text);

// Elapsed time that keeps counting while the machine sleeps.
Nanos BootClockNow();

}  // namespace dormel::base
