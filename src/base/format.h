#pragma once

// The pieces of text that messages and the event log share: quoted names, spans of time, clock
// times, percentages, month and weekday names.

#include <string>
#include <string_view>

#include "base/time.h"

namespace dormel::base {

// A text in double quotes with backslash escapes for quotes, backslashes and unprintable
// characters; letters of any script stay as they are.
std::string Quote(std::string_view text);

// A span of time with the unit letters h, m and s: 45s, 2m15s, 30m0s, 2h0m0s, 1.5s, 250ms.
std::string FormatSpan(Nanos span);

// A time of day on the time's own clock: "HH:MM" and "HH:MM:SS".
std::string ClockHM(const Time& t);
std::string ClockHMS(const Time& t);

// A 0..1 volume as a whole percentage, computed in single precision: 0.42 gives "42".
std::string Percent(float volume);

inline const char* BoolText(bool b) { return b ? "true" : "false"; }

// English three-letter names: month 1 is "Jan"; weekday 0 is "Sun" (as in Civil).
std::string_view MonthAbbrev(int month);
std::string_view WeekdayAbbrev(int weekday);

}  // namespace dormel::base
