#include "timings/hijri.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <tuple>

namespace dormel::timings {

namespace {

#include "timings/umalqura_table.inc"

constexpr size_t kYears = std::size(kUmmAlQuraMonths);

constexpr int64_t YearLength(uint16_t months) { return 29 * 12 + std::popcount(months); }

// Days from 1970-01-01 to 1 Muharram of each year of the table, and one past its end.
constexpr std::array<int64_t, kYears + 1> kYearStarts = [] {
  std::array<int64_t, kYears + 1> starts{};
  starts[0] = kUmmAlQuraEpochDays;
  for (size_t i = 0; i < kYears; ++i) starts[i + 1] = starts[i] + YearLength(kUmmAlQuraMonths[i]);
  return starts;
}();

constexpr std::tuple kHijriFields{
    base::JsonField{"year", &HijriDate::year},
    base::JsonField{"month", &HijriDate::month},
    base::JsonField{"day", &HijriDate::day},
};

}  // namespace

std::optional<HijriDate> UmmAlQuraDate(int64_t year, int64_t month, int64_t day) {
  using namespace std::chrono;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  year_month_day ymd{std::chrono::year{static_cast<int>(year)}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  if (days < kYearStarts.front() || days >= kYearStarts.back()) return std::nullopt;
  auto next = std::upper_bound(kYearStarts.begin(), kYearStarts.end(), days);
  size_t index = static_cast<size_t>(next - kYearStarts.begin()) - 1;
  int64_t rest = days - kYearStarts[index];
  uint16_t months = kUmmAlQuraMonths[index];
  int64_t m = 1;
  for (; m < 12; ++m) {
    int64_t length = (months >> (m - 1)) & 1 ? 30 : 29;
    if (rest < length) break;
    rest -= length;
  }
  return HijriDate{kUmmAlQuraFirstYear + static_cast<int64_t>(index), m, rest + 1};
}

bool IsRamadan(int64_t year, int64_t month, int64_t day) {
  auto h = UmmAlQuraDate(year, month, day);
  return h && h->month == kRamadan;
}

void WriteJson(base::JsonWriter& w, const HijriDate& d) { base::WriteFields(w, d, kHijriFields); }

}  // namespace dormel::timings
