#include "timings/fit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/time.h"
#include "timings/calc.h"

namespace dormel::timings {

namespace {

// Angles are tried in tenths of a degree over this range.
constexpr int kMinTenths = 100;
constexpr int kMaxTenths = 250;
// Isha is a fixed interval when this share of the days keeps the same one, give or take a minute.
constexpr double kIntervalShare = 0.95;

using Field = int64_t DayTimes::*;
constexpr std::array<Field, 6> kFields = {&DayTimes::Fajr, &DayTimes::Sunrise, &DayTimes::Dhuhr,
                                          &DayTimes::Asr,  &DayTimes::Maghrib, &DayTimes::Isha};
constexpr std::array<const char*, 6> kNames = {"fajr", "sunrise", "dhuhr", "asr", "maghrib", "isha"};

struct Sample {
  DayTimes official;  // -1 where the table has no valid time
  DayTimes plain;
  internal::Sun sun;
};

bool validTime(int64_t t) { return t >= 0 && t < 1440; }

// The newest official version of each of the region's months, oldest month first.
std::map<std::pair<int64_t, int64_t>, const MonthTable*> newestMonths(const Region& region,
                                                                      const std::vector<MonthTable>& tables) {
  std::map<std::pair<int64_t, int64_t>, const MonthTable*> out;
  for (const MonthTable& t : tables) {
    if (t.Region != region.ID || t.Source != kOfficialUpload || !t.Days || t.Month < 1 || t.Month > 12) continue;
    if (t.Year < 1 || t.Year > 9999) continue;
    auto& kept = out[{t.Year, t.Month}];
    if (!kept || t.Version > kept->Version) kept = &t;
  }
  return out;
}

std::vector<Sample> samplesOf(const Region& region, const std::vector<const MonthTable*>& months) {
  std::vector<Sample> out;
  for (const MonthTable* t : months) {
    int last = base::DaysInMonth(t->Year, static_cast<int>(t->Month));
    for (const auto& [day, times] : *t->Days) {
      if (day < 1 || day > last) continue;
      Sample s{times, {}, internal::sunOn(region, t->Year, t->Month, day)};
      s.plain = internal::timesFor(region, s.sun);
      if (s.plain == kInvalidDay) continue;
      bool any = false;
      for (Field f : kFields) {
        if (!validTime(s.official.*f)) s.official.*f = -1;
        any = any || s.official.*f >= 0;
      }
      if (any) out.push_back(s);
    }
  }
  return out;
}

int64_t median(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

int64_t constantOffset(const std::vector<Sample>& samples, Field f) {
  std::vector<int64_t> diffs;
  for (const Sample& s : samples) {
    if (s.official.*f >= 0) diffs.push_back(s.official.*f - s.plain.*f);
  }
  return median(std::move(diffs));
}

// How well an angle with its best offset reproduces one column.
struct AngleScore {
  int within = -1;
  int64_t squares = 0;
  int64_t offset = 0;
  bool operator>(const AngleScore& o) const {
    if (within != o.within) return within > o.within;
    if (std::llabs(offset) != std::llabs(o.offset)) return std::llabs(offset) < std::llabs(o.offset);
    return squares < o.squares;
  }
};

// The best depression angle for Fajr (before noon) or Isha (after), in tenths of a degree, with
// a residual offset.
std::pair<double, int64_t> fitAngle(const Region& region, const std::vector<Sample>& samples, Field f, bool morning,
                                    double catalogue) {
  constexpr double kRad = 0.017453292519943295;
  // hourAngle's terms that do not depend on the angle, per day.
  struct term {
    double sinProduct, cosProduct, noon;
    int64_t official, fallback;
  };
  std::vector<term> terms;
  terms.reserve(samples.size());
  double sinLat = std::sin(region.Lat * kRad), cosLat = std::cos(region.Lat * kRad);
  for (const Sample& s : samples) {
    if (s.official.*f < 0) continue;
    double d = s.sun.declination * kRad;
    terms.push_back({std::sin(d) * sinLat, std::cos(d) * cosLat, s.sun.noon, s.official.*f, s.plain.Maghrib + 90});
  }
  std::vector<int64_t> residuals;
  residuals.reserve(terms.size());
  auto scoreOf = [&](int tenths) {
    double sinAlt = std::sin(-tenths / 10.0 * kRad);
    residuals.clear();
    for (const term& t : terms) {
      double x = (sinAlt - t.sinProduct) / t.cosProduct;
      double h = x < -1 || x > 1 ? -1 : (1.5707963267948966 - std::asin(x)) / kRad / 15;
      int64_t computed = morning ? (h < 0 ? -1 : internal::toMinutes(t.noon - h))
                                 : (h < 0 ? t.fallback : internal::toMinutes(t.noon + h));
      if (computed >= 0) residuals.push_back(t.official - computed);
    }
    AngleScore score;
    score.offset = median(residuals);
    score.within = 0;
    for (int64_t r : residuals) {
      int64_t e = r - score.offset;
      score.within += std::llabs(e) <= 1;
      score.squares += e * e;
    }
    return score;
  };
  AngleScore best;
  int bestTenths = static_cast<int>(std::lround(catalogue * 10));
  auto consider = [&](int tenths) {
    AngleScore score = scoreOf(tenths);
    bool closer = std::abs(tenths - catalogue * 10) < std::abs(bestTenths - catalogue * 10);
    if (score > best || (!(best > score) && closer)) best = score, bestTenths = tenths;
  };
  for (int tenths = kMinTenths; tenths <= kMaxTenths; ++tenths) consider(tenths);
  return {bestTenths / 10.0, best.offset};
}

// A fixed interval between Maghrib and Isha, when the tables keep one; else 0.
int64_t ishaInterval(const std::vector<Sample>& samples) {
  std::vector<int64_t> gaps;
  for (const Sample& s : samples) {
    if (s.official.Isha >= 0 && s.official.Maghrib >= 0) gaps.push_back(s.official.Isha - s.official.Maghrib);
  }
  if (gaps.empty()) return 0;
  int64_t gap = median(gaps);
  auto kept = std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return std::llabs(g - gap) <= 1; });
  if (gap < 1 || static_cast<double>(kept) < kIntervalShare * static_cast<double>(gaps.size())) return 0;
  return gap;
}

DayTimes applyFit(const Region& region, const Fit& fit, const internal::Sun& sun) {
  Region r = region;
  r.FajrAngle = fit.FajrAngle;
  r.IshaAngle = fit.IshaAngle;
  r.IshaMinutes = 0;
  DayTimes t = internal::timesFor(r, sun);
  if (t == kInvalidDay) return t;
  auto add = [](int64_t& v, int64_t by) {
    if (v >= 0) v += by;
  };
  add(t.Fajr, fit.FajrOffset);
  add(t.Sunrise, fit.SunriseOffset);
  add(t.Dhuhr, fit.DhuhrOffset);
  add(t.Asr, fit.AsrOffset);
  add(t.Maghrib, fit.MaghribOffset);
  if (fit.IshaMinutes >= 1) {
    t.Isha = t.Maghrib + fit.IshaMinutes;
  } else {
    add(t.Isha, fit.IshaOffset);
  }
  return t;
}

int64_t ishaWithin(const Region& region, const Fit& fit, const std::vector<Sample>& samples) {
  int64_t n = 0;
  for (const Sample& s : samples) {
    if (s.official.Isha >= 0) n += std::llabs(applyFit(region, fit, s.sun).Isha - s.official.Isha) <= 1;
  }
  return n;
}

std::string minutesText(const char* name, int64_t m) {
  // U+2212 for the minus sign.
  return fmt::format("{} {}{} min", name, m < 0 ? "\u2212" : "+", std::llabs(m));
}

std::string angleText(const char* name, double angle, int64_t offset) {
  std::string out = fmt::format("{} {:.1f}\u00b0", name, angle);
  if (offset != 0) out += fmt::format(" {}{} min", offset < 0 ? "\u2212" : "+", std::llabs(offset));
  return out;
}

std::string describe(const Fit& fit) {
  std::vector<std::string> parts;
  parts.push_back(angleText("fajr", fit.FajrAngle, fit.FajrOffset));
  parts.push_back(fit.IshaMinutes >= 1 ? fmt::format("isha {} min after maghrib", fit.IshaMinutes)
                                       : angleText("isha", fit.IshaAngle, fit.IshaOffset));
  std::pair<const char*, int64_t> offsets[] = {{"sunrise", fit.SunriseOffset},
                                               {"dhuhr", fit.DhuhrOffset},
                                               {"asr", fit.AsrOffset},
                                               {"maghrib", fit.MaghribOffset}};
  for (const auto& [name, m] : offsets) {
    if (m != 0) parts.push_back(minutesText(name, m));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Why the fit may not stand in for the plain calculation; empty when it may.
std::string refusal(const Region& region, const Fit& fit, const std::vector<Sample>& samples) {
  int64_t times = 0, within = 0;
  for (const Sample& s : samples) {
    DayTimes fitted = applyFit(region, fit, s.sun);
    for (size_t i = 0; i < kFields.size(); ++i) {
      Field f = kFields[i];
      if (fitted.*f >= 0 && s.plain.*f >= 0 && std::llabs(fitted.*f - s.plain.*f) > kFitMaxMove) {
        return fmt::format("it would move {} by {} min", kNames[i], std::llabs(fitted.*f - s.plain.*f));
      }
      if (s.official.*f < 0) continue;
      ++times;
      within += fitted.*f >= 0 && std::llabs(fitted.*f - s.official.*f) <= 1;
    }
  }
  double share = times ? static_cast<double>(within) / static_cast<double>(times) : 0;
  if (share < kFitShare) {
    return fmt::format("only {:.0f} % of their times within a minute", std::floor(share * 100));
  }
  return "";
}

// Isha as a fixed interval after Maghrib or by an angle. Within a month near a solstice the gap
// hardly moves, so a steady gap alone does not tell the two apart: the interval is taken when it
// reproduces more days than the angle, when it is a round five minutes, or when the catalogue
// already counts Isha from Maghrib.
void fitIsha(const Region& region, const std::vector<Sample>& samples, Fit& fit) {
  double start = region.IshaMinutes >= 1 ? region.FajrAngle : region.IshaAngle;
  std::tie(fit.IshaAngle, fit.IshaOffset) = fitAngle(region, samples, &DayTimes::Isha, false, start);
  int64_t gap = ishaInterval(samples);
  if (gap < 1) return;
  Fit byInterval = fit;
  byInterval.IshaMinutes = gap;
  byInterval.IshaOffset = 0;
  if (gap % 5 == 0 || region.IshaMinutes >= 1 ||
      ishaWithin(region, byInterval, samples) > ishaWithin(region, fit, samples)) {
    fit = byInterval;
  }
}

}  // namespace

Fit FitTables(const Region& region, const std::vector<MonthTable>& tables) {
  Fit fit{false, "", region.FajrAngle, region.IshaAngle, 0, 0, 0, 0, 0, 0, 0};
  auto newest = newestMonths(region, tables);
  std::vector<const MonthTable*> months;
  std::vector<std::string> names;
  for (const auto& [ym, t] : newest) {
    months.push_back(t);
    names.push_back(fmt::format("{:04}-{:02}", ym.first, ym.second));
  }
  std::vector<Sample> samples = samplesOf(region, months);
  if (samples.empty()) return fit;
  fit.SunriseOffset = constantOffset(samples, &DayTimes::Sunrise);
  fit.DhuhrOffset = constantOffset(samples, &DayTimes::Dhuhr);
  fit.AsrOffset = constantOffset(samples, &DayTimes::Asr);
  fit.MaghribOffset = constantOffset(samples, &DayTimes::Maghrib);
  std::tie(fit.FajrAngle, fit.FajrOffset) = fitAngle(region, samples, &DayTimes::Fajr, true, region.FajrAngle);
  fitIsha(region, samples, fit);
  std::string from = fmt::format("{}", fmt::join(names, ", "));
  std::string why = refusal(region, fit, samples);
  fit.Used = why.empty();
  fit.Note = fit.Used ? fmt::format("{} fitted to the official tables of {} ({})", kCalculatedNote, from, describe(fit))
                      : fmt::format("{} (not fitted to the official tables of {}: {})", kCalculatedNote, from, why);
  return fit;
}

DayTimes FittedDate(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day) {
  internal::Sun sun = internal::sunOn(region, year, month, day);
  return fit.Used ? applyFit(region, fit, sun) : internal::timesFor(region, sun);
}

}  // namespace dormel::timings
