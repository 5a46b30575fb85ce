/*
 * Sorts a workbook's number formats into shapes (date, time of day, both, elapsed time or plain
 * number) and writes a cell's number as text of a given shape. BuiltInShape decides by format id,
 * while CodeShape scans the format code that a workbook spells out. ShowNumber takes such a shape
 * with the cell's value and rounds to whole seconds before it splits days from clock time. No
 * state is kept between calls.
 */
#include "ingest/internal/numfmt.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "base/ascii.h"
#include "base/json_write.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

// Ids outside these ranges, negative ones included, come out as Plain, so their cells show as
// numbers.
NumberShape BuiltInShape(int64_t id) {
  if ((id >= 14 && id <= 17)) return NumberShape::Date;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return NumberShape::Time;
  if (id == 22) return NumberShape::DateTime;
  if (id == 46) return NumberShape::Elapsed;
  return NumberShape::Plain;
}

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

// An elapsed-time bracket: [h], [mm], [ss] and the like.
bool IsElapsed(std::string_view inner) {
  // An unclosed bracket also arrives here as an empty text, and this test must come before
  // inner[0] is read. [Red] fails on its first letter, [hm] on its second.
  if (inner.empty()) return false;
  char c = base::LowerASCII(inner[0]);
  if (c != 'h' && c != 'm' && c != 's') return false;
  for (char x : inner) {
    if (base::LowerASCII(x) != c) return false;
  }
  return true;
}

}  // namespace

NumberShape CodeShape(std::string_view code) {
  // The date and time letters of the first section, one per run, with literals, escapes,
  // fill and padding characters, colours, conditions, locales and AM/PM markers left out.
  std::vector<char> tokens;
  bool elapsed = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // Later sections, such as those for negative numbers or text, have no say in the shape.
    if (c == ';') break;
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote swallows the rest of the code: i moves to the end and the loop stops.
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Skips the character that follows too, so the d in \d is not taken for a day.
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      std::string_view inner = code.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
      if (IsElapsed(inner)) {
        elapsed = true;
        tokens.push_back(base::LowerASCII(inner[0]));
      }
      i = end == std::string_view::npos ? code.size() : end;
    } else if (StartsWithNoCase(code.substr(i), "am/pm")) {
      // The loop's own step skips the fifth character. Left in, the m of AM/PM would count as a
      // month and turn h:mm AM/PM into a date with time.
      i += 4;
    } else if (StartsWithNoCase(code.substr(i), "a/p")) {
      i += 2;
    } else if (c == 'e' || c == 'E') {
      if (i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
        return NumberShape::Plain;  // scientific notation
      }
    } else {
      char l = base::LowerASCII(c);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
        // A letter starts a new token unless it continues the same run: yyyy-mm-dd hh:mm gives y,
        // m, d, h, m.
        if (tokens.empty() || tokens.back() != l || (i > 0 && base::LowerASCII(code[i - 1]) != l)) {
          tokens.push_back(l);
        }
      }
    }
  }
  bool date = false, time = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i]) {
      case 'y':
      case 'd': date = true; break;
      case 'h':
      case 's': time = true; break;
      case 'm': {
        // Minutes right after hours or right before seconds; a month otherwise.
        bool minutes = (i > 0 && tokens[i - 1] == 'h') || (i + 1 < tokens.size() && tokens[i + 1] == 's');
        (minutes ? time : date) = true;
        break;
      }
    }
  }
  // Must come before the time test, since the h of [h]:mm sets time as well.
  if (elapsed && !date) return NumberShape::Elapsed;
  if (date && time) return NumberShape::DateTime;
  if (date) return NumberShape::Date;
  if (time) return NumberShape::Time;
  return NumberShape::Plain;
}

namespace {

// The largest serial day a workbook can show: 9999-12-31.
constexpr double kMaxSerial = 2958466;

// The two bases of the 1900 system differ by one day to step over serial 60: 59 gives 1900-02-28
// and 61 gives 1900-03-01.
std::string ShowDate(int64_t serial, bool date1904) {
  using namespace std::chrono;
  sys_days day;
  if (date1904) {
    day = sys_days(year(1904) / January / 1) + days(serial);
  } else if (serial == 60) {
    return "1900-02-29";  // the day that the 1900 date system counts but the calendar lacks
  } else if (serial < 60) {
    day = sys_days(year(1899) / December / 31) + days(serial);
  } else {
    day = sys_days(year(1899) / December / 30) + days(serial);
  }
  year_month_day ymd(day);
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Hours are not wrapped at 24, which elapsed times rely on: 99000 seconds show as 27:30. Seconds
// short of a minute are dropped.
std::string ShowClock(int64_t seconds) { return fmt::format("{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60); }

}  // namespace

std::string ShowNumber(double v, NumberShape shape, bool date1904) {
  // Numbers that are not finite or too large must leave here, before llround and the calendar
  // arithmetic. A negative value has a meaning as an elapsed time but not as a date or clock.
  if (shape == NumberShape::Plain || !std::isfinite(v) || std::fabs(v) >= kMaxSerial ||
      (v < 0 && shape != NumberShape::Elapsed)) {
    return base::JsonFloat(v, false);
  }
  // Whole seconds first, so that 05:27:59.9999 shows as 05:28.
  int64_t seconds = std::llround(v * 86400);
  // Both parts come from the rounded seconds, so a carry reaches the day: 0.999999 rounds to
  // 86400, which is serial 1 and clock 00:00.
  int64_t serial = seconds / 86400;
  int64_t clock = seconds % 86400;
  switch (shape) {
    case NumberShape::Date: return ShowDate(serial, date1904);
    case NumberShape::Time: return ShowClock(clock);
    case NumberShape::DateTime: return ShowDate(serial, date1904) + " " + ShowClock(clock);
    // The sign is written apart from the clock, so -0.5 shows as -12:00.
    default: return fmt::format("{}{}", seconds < 0 ? "-" : "", ShowClock(std::abs(seconds)));
  }
}

}  // namespace dormel::ingest
