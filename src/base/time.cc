#include "base/time.h"

#include <fmt/format.h>

#include <cctype>

namespace dormel::base {

using namespace std::chrono;

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Naive local seconds (the clock reading taken as if it were UTC) to the instant it names.
sys_seconds FromLocalSeconds(int64_t naive) {
  int64_t guess = naive - LocalOffsetAt(sys_seconds{seconds{naive}});
  int32_t offset = LocalOffsetAt(sys_seconds{seconds{guess}});
  return sys_seconds{seconds{naive - offset}};
}

}  // namespace

Civil ToCivil(const Time& t) {
  if (t.IsZero()) return Civil{};
  auto local = t.utc + seconds{t.offset};
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<Nanos> clock{local - day};
  Civil c;
  c.year = int{ymd.year()};
  c.month = static_cast<int>(unsigned{ymd.month()});
  c.day = static_cast<int>(unsigned{ymd.day()});
  c.hour = static_cast<int>(clock.hours().count());
  c.minute = static_cast<int>(clock.minutes().count());
  c.second = static_cast<int>(clock.seconds().count());
  c.nanos = clock.subseconds().count();
  c.weekday = static_cast<int>(weekday{day}.c_encoding());
  return c;
}

Time InLocal(Instant utc) { return Time{utc, LocalOffsetAt(utc)}; }

Time Now() { return InLocal(time_point_cast<Nanos>(system_clock::now())); }

Time LocalTime(int64_t year, int month, int day, int hour, int minute, int second, int64_t nanos) {
  // Carry nanoseconds into seconds and months into years first, then count days.
  int64_t carry = nanos >= 0 ? nanos / kNanosPerSecond : -((-nanos + kNanosPerSecond - 1) / kNanosPerSecond);
  nanos -= carry * kNanosPerSecond;
  int64_t m0 = static_cast<int64_t>(month) - 1;
  int64_t ycarry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  year += ycarry;
  m0 -= ycarry * 12;
  sys_days first{std::chrono::year{static_cast<int>(year)} / static_cast<unsigned>(m0 + 1) / 1};
  int64_t naive = first.time_since_epoch().count() * 86400 + (static_cast<int64_t>(day) - 1) * 86400 +
                  static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second + carry;
  Instant utc = FromLocalSeconds(naive) + Nanos{nanos};
  return InLocal(utc);
}

Time LocalMidnight(const Time& t) {
  Civil c = ToCivil(t);
  return LocalTime(c.year, c.month, c.day);
}

Time AddDays(const Time& t, int n) {
  Civil c = ToCivil(t);
  return LocalTime(c.year, c.month, c.day + n, c.hour, c.minute, c.second, c.nanos);
}

Time Add(const Time& t, Nanos d) { return InLocal(t.utc + d); }

int DaysInMonth(int64_t year, int month) {
  year_month_day_last last{std::chrono::year{static_cast<int>(year)} /
                           std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last};
  return static_cast<int>(unsigned{last.day()});
}

std::string FormatRFC3339(const Time& t) {
  if (t.IsZero()) return "0001-01-01T00:00:00Z";
  Civil c = ToCivil(t);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    std::string frac = fmt::format("{:09}", c.nanos);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.' + frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    int32_t off = t.offset < 0 ? -t.offset : t.offset;
    out += fmt::format("{}{:02}:{:02}", t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Time> ParseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!Digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) || s[13] != ':' ||
      !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59) {
    return std::nullopt;
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int64_t scale = 100'000'000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  sys_days day{std::chrono::year{y} / static_cast<unsigned>(mo) / static_cast<unsigned>(d)};
  sys_seconds secs = day + hours{h} + minutes{mi} + seconds{sec} - seconds{offset};
  constexpr sys_seconds kYearOne = sys_days{std::chrono::year{1} / 1 / 1};
  if (secs == kYearOne && nanos == 0) return Time{};
  // Nanosecond instants reach from 1677 to 2262.
  constexpr int64_t kLimit = 9'000'000'000LL;
  if (secs.time_since_epoch().count() < -kLimit || secs.time_since_epoch().count() > kLimit) {
    return std::nullopt;
  }
  return Time{secs + Nanos{nanos}, offset};
}

}  // namespace dormel::base
