#include "base/format.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/utf8.h"

namespace dormel::base {

namespace {

// Code points shown escaped: C0/C1 controls, invisible format characters, line and paragraph
// separators, private use, surrogates and non-characters.
bool Printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7f && r < 0xa0) || r == 0xad) return false;
  if ((r >= 0x200b && r <= 0x200f) || (r >= 0x2028 && r <= 0x202e) || (r >= 0x2060 && r <= 0x206f)) {
    return false;
  }
  if (r == 0xfeff || (r >= 0xfff9 && r <= 0xfffb) || r == 0xfffe || r == 0xffff) return false;
  if ((r >= 0xd800 && r <= 0xdfff) || (r >= 0xe000 && r <= 0xf8ff)) return false;
  if (r >= 0xf0000 || r == 0xe0001 || (r >= 0xe0020 && r <= 0xe007f)) return false;
  return r <= 0x10ffff;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    auto [r, len] = DecodeUtf8(text, i);
    if (r == kInvalidCodePoint) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (Printable(r)) {
          out.append(text.substr(i, len));
        } else if (r < 0x20 || r == 0x7f) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

namespace {

// Writes v / 10^prec as a decimal fraction without trailing zeros (no point when it is whole);
// returns the integer part.
uint64_t AppendFraction(std::string& tail, uint64_t v, int prec) {
  bool printed = false;
  std::string digits;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    printed = printed || digit != 0;
    if (printed) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (printed) tail = "." + digits + tail;
  return v;
}

}  // namespace

std::string FormatSpan(Nanos span) {
  int64_t n = span.count();
  bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u == 0) return "0s";
  if (u < 1'000'000'000ULL) {
    std::string tail;
    int prec;
    if (u < 1'000ULL) {
      prec = 0;
      tail = "ns";
    } else if (u < 1'000'000ULL) {
      prec = 3;
      tail = "\xc2\xb5s";
    } else {
      prec = 6;
      tail = "ms";
    }
    u = AppendFraction(tail, u, prec);
    out = std::to_string(u) + tail;
  } else {
    std::string tail = "s";
    u = AppendFraction(tail, u, 9);
    out = std::to_string(u % 60) + tail;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

std::string ClockHM(const Time& t) {
  Civil c = ToCivil(t);
  return fmt::format("{:02}:{:02}", c.hour, c.minute);
}

std::string ClockHMS(const Time& t) {
  Civil c = ToCivil(t);
  return fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

std::string Percent(float volume) {
  float pct = volume * 100.0f;
  return fmt::format("{:.0f}", static_cast<double>(pct));
}

std::string_view MonthAbbrev(int month) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return kMonths[month - 1];
}

std::string_view WeekdayAbbrev(int weekday) {
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kDays[weekday];
}

}  // namespace dormel::base
