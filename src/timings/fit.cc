#include "timings/fit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/time.h"
#include "timings/hijri.h"
#include "timings/internal/practice.h"
#include "timings/internal/solar.h"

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
constexpr size_t kFajr = 0, kMaghrib = 4, kIsha = 5;

struct Sample {
  int64_t year, month, day;
  bool ramadan;
  DayTimes official;  // -1 where the table has no valid time
  DayTimes practice;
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

std::vector<Sample> samplesOf(const Region& region, const Practice& practice,
                              const std::vector<const MonthTable*>& months) {
  std::vector<Sample> out;
  for (const MonthTable* t : months) {
    int last = base::DaysInMonth(t->Year, static_cast<int>(t->Month));
    for (const auto& [day, times] : *t->Days) {
      if (day < 1 || day > last) continue;
      Sample s{t->Year, t->Month,
               day,     IsRamadan(t->Year, t->Month, day),
               times,   PracticeDate(region, practice, t->Year, t->Month, day)};
      if (s.practice == kInvalidDay) continue;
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
    if (s.official.*f >= 0) diffs.push_back(s.official.*f - s.practice.*f);
  }
  return median(std::move(diffs));
}

bool outsideRamadan(const Sample& s) { return !s.ramadan; }
bool anyDay(const Sample&) { return true; }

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

struct AngleFit {
  double angle = 0;
  int64_t offset = 0;
  int score = -1;  // two for each day it matches to the minute, one for each within a minute
};

// The depression angle, in tenths of a degree, that best reproduces Fajr (side -1) or Isha
// (side 1) on the samples `use` takes, with a residual offset; ties go to the angle nearest the
// practice's.
AngleFit fitAngle(const Region& region, const std::vector<Sample>& samples, Field f, int side, double start,
                  const TimeRule& rule, bool (*use)(const Sample&)) {
  // The hour angle's terms that do not depend on the angle, per day, with the sun taken at the
  // practice's time.
  struct Term {
    HourAngleTerms hourAngle;
    double noon;
    int64_t official, fallback;
  };
  std::vector<Term> terms;
  for (const Sample& s : samples) {
    if (s.official.*f < 0 || !use(s)) continue;
    Sun sun = DaySun(region, s.year, s.month, s.day).SunAt(-start, side);
    terms.push_back(
        {hourAngleTerms(region.Lat, sun.declination), sun.noon, s.official.*f, ishaFallback(s.practice.Maghrib)});
  }
  std::vector<int64_t> residuals;
  residuals.reserve(terms.size());
  auto scoreOf = [&](int tenths) {
    double sinAlt = std::sin(-tenths / 10.0 * kRad);
    residuals.clear();
    for (const Term& t : terms) {
      double h = hourAngleAt(t.hourAngle, sinAlt);
      int64_t computed = h >= 0 ? WholeMinutes(t.noon + side * h, rule) : side > 0 ? t.fallback : -1;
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
  int bestTenths = static_cast<int>(std::lround(start * 10));
  for (int tenths = kMinTenths; tenths <= kMaxTenths; ++tenths) {
    AngleScore score = scoreOf(tenths);
    bool closer = std::abs(tenths - start * 10) < std::abs(bestTenths - start * 10);
    if (score > best || (!(best > score) && closer)) best = score, bestTenths = tenths;
  }
  AngleScore chosen = scoreOf(bestTenths);
  int exact = static_cast<int>(std::count(residuals.begin(), residuals.end(), chosen.offset));
  return {bestTenths / 10.0, chosen.offset, chosen.within + exact};
}

// A fixed interval between Maghrib and Isha when the tables keep one outside Ramadan; else 0.
int64_t ishaInterval(const std::vector<Sample>& samples) {
  std::vector<int64_t> gaps;
  for (const Sample& s : samples) {
    if (s.official.Isha >= 0 && s.official.Maghrib >= 0 && !s.ramadan) {
      gaps.push_back(s.official.Isha - s.official.Maghrib);
    }
  }
  if (gaps.empty()) return 0;
  int64_t gap = median(gaps);
  auto kept = std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return std::llabs(g - gap) <= 1; });
  if (gap < 1 || static_cast<double>(kept) < kIntervalShare * static_cast<double>(gaps.size())) return 0;
  return gap;
}

// How well the fitted Maghrib plus an interval reproduces Isha outside Ramadan, scored as an
// angle is.
int intervalScore(const std::vector<Sample>& samples, int64_t maghribOffset, int64_t interval) {
  int n = 0;
  for (const Sample& s : samples) {
    if (s.official.Isha < 0 || s.ramadan) continue;
    int64_t miss = std::llabs(s.practice.Maghrib + maghribOffset + interval - s.official.Isha);
    n += miss == 0 ? 2 : miss == 1 ? 1 : 0;
  }
  return n;
}

// Isha by the practice's kind of rule, an interval after Maghrib or an angle, unless the other
// kind reproduces the days outside Ramadan clearly better, to the minute more often than not.
// Near a solstice an angle keeps a steady gap too, so a steady gap alone does not tell the two
// apart; Ramadan's Isha is left to the practice, as a month of it cannot speak for the year.
void fitIsha(const Region& region, const std::vector<Sample>& samples, const Practice& practice, Fit& fit) {
  int days = static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                            [](const Sample& s) { return s.official.Isha >= 0 && !s.ramadan; }));
  if (days < kFitMinDays) return;  // too few to tell one rule from another
  int margin = std::max(2, days / 5);
  int64_t maghribOffset = static_cast<int64_t>(fit.Rules.Rules[kMaghrib].Minutes - practice.Rules[kMaghrib].Minutes);
  double start = IshaAngleOf(region, practice);
  if (start <= 0) start = FajrAngleOf(region, practice);
  AngleFit byAngle = fitAngle(region, samples, &DayTimes::Isha, 1, start, practice.Rules[kIsha], outsideRamadan);
  int64_t ownInterval = IshaMinutesOf(region, practice);
  int64_t gap = ishaInterval(samples);
  int byGap = gap >= 1 ? intervalScore(samples, maghribOffset, gap) : -1;

  auto useAngle = [&] {
    fit.Rules.IshaMinutes = 0;
    fit.Rules.IshaAngle = byAngle.angle;
    fit.Rules.Rules[kIsha].Minutes += static_cast<double>(byAngle.offset);
  };
  if (ownInterval >= 1) {
    int byOwn = intervalScore(samples, maghribOffset, ownInterval);
    int64_t interval = byGap > byOwn ? gap : ownInterval;
    if (byAngle.score >= std::max(byGap, byOwn) + margin) return useAngle();
    fit.Rules.IshaMinutes = interval;
  } else if (gap >= 1 && byGap >= byAngle.score + margin) {
    fit.Rules.IshaMinutes = gap;
  } else {
    useAngle();
  }
}

int64_t ruleMinutes(const Practice& p, size_t i) { return static_cast<int64_t>(p.Rules[i].Minutes); }

std::string minutesText(const char* name, int64_t m) {
  // U+2212 for the minus sign.
  return fmt::format("{} {}{} min", name, m < 0 ? "\u2212" : "+", std::llabs(m));
}

std::string angleText(const char* name, double angle, int64_t offset) {
  std::string out = fmt::format("{} {:.1f}\u00b0", name, angle);
  if (offset != 0) out += fmt::format(" {}{} min", offset < 0 ? "\u2212" : "+", std::llabs(offset));
  return out;
}

// The corrections a fit makes to the practice.
std::string describe(const Region& region, const Practice& practice, const Practice& fitted) {
  auto delta = [&](size_t i) { return ruleMinutes(fitted, i) - ruleMinutes(practice, i); };
  std::vector<std::string> parts;
  parts.push_back(angleText("fajr", FajrAngleOf(region, fitted), delta(kFajr)));
  parts.push_back(fitted.IshaMinutes >= 1 ? fmt::format("isha {} min after maghrib", fitted.IshaMinutes)
                                          : angleText("isha", IshaAngleOf(region, fitted), delta(kIsha)));
  for (size_t i = 1; i < kMaghrib + 1; ++i) {
    if (delta(i) != 0) parts.push_back(minutesText(kNames[i], delta(i)));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

// The largest move a fit makes from the practice on a day of the given years, with the day.
std::string largestMove(const Region& region, const Practice& practice, const Practice& fitted,
                        const std::set<int64_t>& years) {
  for (int64_t year : years) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1, last = base::DaysInMonth(year, month); day <= last; ++day) {
        DayTimes a = PracticeDate(region, practice, year, month, day);
        DayTimes b = PracticeDate(region, fitted, year, month, day);
        for (size_t i = 0; i < kFields.size(); ++i) {
          int64_t from = a.*kFields[i], to = b.*kFields[i];
          if (from >= 0 && to >= 0 && std::llabs(to - from) > kFitMaxMove) {
            return fmt::format("it would move {} by {} min on {} {} {}", kNames[i], std::llabs(to - from), day,
                               base::MonthAbbrev(month), year);
          }
        }
      }
    }
  }
  return "";
}

// Why the fit may not stand in for the practice; empty when it may.
std::string refusal(const Region& region, const Practice& practice, const Fit& fit,
                    const std::vector<Sample>& samples) {
  if (static_cast<int64_t>(samples.size()) < kFitMinDays) {
    return fmt::format("{} days are too few to tell the practice from", samples.size());
  }
  std::set<int64_t> years;
  for (const Sample& s : samples) years.insert(s.year);
  if (std::string move = largestMove(region, practice, fit.Rules, years); !move.empty()) return move;
  int64_t times = 0, within = 0;
  for (const Sample& s : samples) {
    DayTimes fitted = PracticeDate(region, fit.Rules, s.year, s.month, s.day);
    for (Field f : kFields) {
      // Ramadan's Isha is the practice's to say, not the fit's.
      if (s.official.*f < 0 || (f == &DayTimes::Isha && s.ramadan)) continue;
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

}  // namespace

Fit FitTables(const Region& region, const std::vector<MonthTable>& tables) {
  Practice practice = PracticeOf(region);
  Fit fit{false, "", practice};
  auto newest = newestMonths(region, tables);
  std::vector<const MonthTable*> months;
  std::vector<std::string> names;
  for (const auto& [ym, t] : newest) {
    months.push_back(t);
    names.push_back(fmt::format("{:04}-{:02}", ym.first, ym.second));
  }
  std::vector<Sample> samples = samplesOf(region, practice, months);
  if (samples.empty()) return fit;
  for (size_t i = 1; i < kMaghrib + 1; ++i) {
    fit.Rules.Rules[i].Minutes += static_cast<double>(constantOffset(samples, kFields[i]));
  }
  AngleFit fajr =
      fitAngle(region, samples, &DayTimes::Fajr, -1, FajrAngleOf(region, practice), practice.Rules[kFajr], anyDay);
  fit.Rules.FajrAngle = fajr.angle;
  fit.Rules.Rules[kFajr].Minutes += static_cast<double>(fajr.offset);
  fitIsha(region, samples, practice, fit);

  std::string from = fmt::format("{}", fmt::join(names, ", "));
  std::string why = refusal(region, practice, fit, samples);
  std::string note = PracticeNote(practice);
  fit.Used = why.empty();
  if (fit.Used) {
    fit.Note =
        fmt::format("{} fitted to the official tables of {} ({})", note, from, describe(region, practice, fit.Rules));
  } else {
    fit.Note = fmt::format("{} (not fitted to the official tables of {}: {})", note, from, why);
    fit.Rules = practice;
  }
  return fit;
}

DayTimes FittedDate(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day) {
  return PracticeDate(region, fit.Rules, year, month, day);
}

}  // namespace dormel::timings
