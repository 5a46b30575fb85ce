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
constexpr size_t kFajr = Index(DayTime::Fajr), kMaghrib = Index(DayTime::Maghrib), kIsha = Index(DayTime::Isha);

struct Sample {
  int64_t year, month, day;
  bool ramadan;
  DayTimes official;  // -1 where the table has no valid time
  DayTimes practice;
};

bool ValidTime(int64_t t) { return t >= 0 && t < 1440; }

// The newest official version of each of the region's months, oldest month first.
std::map<std::pair<int64_t, int64_t>, const MonthTable*> NewestMonths(const Region& region,
                                                                      const std::vector<MonthTable>& tables) {
  std::map<std::pair<int64_t, int64_t>, const MonthTable*> out;
  for (const MonthTable& t : tables) {
    if (t.region != region.id || t.source != kOfficialUpload || !t.days || t.month < 1 || t.month > 12) continue;
    if (t.year < 1 || t.year > 9999) continue;
    auto& kept = out[{t.year, t.month}];
    if (!kept || t.version > kept->version) kept = &t;
  }
  return out;
}

std::vector<Sample> SamplesOf(const Region& region, const Practice& practice,
                              const std::vector<const MonthTable*>& months) {
  std::vector<Sample> out;
  for (const MonthTable* t : months) {
    int last = base::DaysInMonth(t->year, static_cast<int>(t->month));
    for (const auto& [day, times] : *t->days) {
      if (day < 1 || day > last) continue;
      Sample s{t->year, t->month,
               day,     IsRamadan(t->year, t->month, day),
               times,   PracticeDate(region, practice, t->year, t->month, day)};
      if (s.practice == kInvalidDay) continue;
      bool any = false;
      for (Field f : kDayTimeMembers) {
        if (!ValidTime(s.official.*f)) s.official.*f = -1;
        any = any || s.official.*f >= 0;
      }
      if (any) out.push_back(s);
    }
  }
  return out;
}

int64_t Median(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

int64_t ConstantOffset(const std::vector<Sample>& samples, Field f) {
  std::vector<int64_t> diffs;
  for (const Sample& s : samples) {
    if (s.official.*f >= 0) diffs.push_back(s.official.*f - s.practice.*f);
  }
  return Median(std::move(diffs));
}

bool OutsideRamadan(const Sample& s) { return !s.ramadan; }
bool AnyDay(const Sample&) { return true; }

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
AngleFit FitAngle(const Region& region, const std::vector<Sample>& samples, Field f, int side, double start,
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
        {HourAngleTermsFor(region.lat, sun.declination), sun.noon, s.official.*f, IshaFallback(s.practice.maghrib)});
  }
  std::vector<int64_t> residuals;
  residuals.reserve(terms.size());
  auto scoreOf = [&](int tenths) {
    double sinAlt = std::sin(-tenths / 10.0 * kRad);
    residuals.clear();
    for (const Term& t : terms) {
      double h = HourAngleAt(t.hourAngle, sinAlt);
      int64_t computed = h >= 0 ? WholeMinutes(t.noon + side * h, rule) : side > 0 ? t.fallback : -1;
      if (computed >= 0) residuals.push_back(t.official - computed);
    }
    AngleScore score;
    score.offset = Median(residuals);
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
int64_t IshaInterval(const std::vector<Sample>& samples) {
  std::vector<int64_t> gaps;
  for (const Sample& s : samples) {
    if (s.official.isha >= 0 && s.official.maghrib >= 0 && !s.ramadan) {
      gaps.push_back(s.official.isha - s.official.maghrib);
    }
  }
  if (gaps.empty()) return 0;
  int64_t gap = Median(gaps);
  auto kept = std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return std::llabs(g - gap) <= 1; });
  if (gap < 1 || static_cast<double>(kept) < kIntervalShare * static_cast<double>(gaps.size())) return 0;
  return gap;
}

// How well the fitted Maghrib plus an interval reproduces Isha outside Ramadan, scored as an
// angle is.
int IntervalScore(const std::vector<Sample>& samples, int64_t maghribOffset, int64_t interval) {
  int n = 0;
  for (const Sample& s : samples) {
    if (s.official.isha < 0 || s.ramadan) continue;
    int64_t miss = std::llabs(s.practice.maghrib + maghribOffset + interval - s.official.isha);
    n += miss == 0 ? 2 : miss == 1 ? 1 : 0;
  }
  return n;
}

// Isha by the practice's kind of rule, an interval after Maghrib or an angle, unless the other
// kind reproduces the days outside Ramadan clearly better, to the minute more often than not.
// Near a solstice an angle keeps a steady gap too, so a steady gap alone does not tell the two
// apart; Ramadan's Isha is left to the practice, as a month of it cannot speak for the year.
void FitIsha(const Region& region, const std::vector<Sample>& samples, const Practice& practice, Fit& fit) {
  int days = static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                            [](const Sample& s) { return s.official.isha >= 0 && !s.ramadan; }));
  if (days < kFitMinDays) return;  // too few to tell one rule from another
  int margin = std::max(2, days / 5);
  int64_t maghribOffset =
      static_cast<int64_t>(fit.rules.Rule(DayTime::Maghrib).minutes - practice.Rule(DayTime::Maghrib).minutes);
  double start = IshaAngleOf(region, practice);
  if (start <= 0) start = FajrAngleOf(region, practice);
  AngleFit byAngle = FitAngle(region, samples, &DayTimes::isha, 1, start, practice.Rule(DayTime::Isha), OutsideRamadan);
  int64_t ownInterval = IshaMinutesOf(region, practice);
  int64_t gap = IshaInterval(samples);
  int byGap = gap >= 1 ? IntervalScore(samples, maghribOffset, gap) : -1;

  auto useAngle = [&] {
    fit.rules.ishaMinutes = 0;
    fit.rules.ishaAngle = byAngle.angle;
    fit.rules.Rule(DayTime::Isha).minutes += static_cast<double>(byAngle.offset);
  };
  if (ownInterval >= 1) {
    int byOwn = IntervalScore(samples, maghribOffset, ownInterval);
    int64_t interval = byGap > byOwn ? gap : ownInterval;
    if (byAngle.score >= std::max(byGap, byOwn) + margin) return useAngle();
    fit.rules.ishaMinutes = interval;
  } else if (gap >= 1 && byGap >= byAngle.score + margin) {
    fit.rules.ishaMinutes = gap;
  } else {
    useAngle();
  }
}

int64_t RuleMinutes(const Practice& p, size_t i) { return static_cast<int64_t>(p.rules[i].minutes); }

// A signed number of minutes, with U+2212 for the minus sign.
std::string Signed(int64_t m) { return fmt::format("{}{}", m < 0 ? "\u2212" : "+", std::llabs(m)); }

// One correction a fit makes to the practice: its kind ("angle", "after" or "minutes"), its
// time and two figures, as the page words it, and its English words.
struct Correction {
  std::string kind;
  DayTime time;
  std::string figure;
  std::string offset;
  std::string text;
};

Correction MinutesCorrection(DayTime time, int64_t m) {
  return {"minutes", time, Signed(m), "", fmt::format("{} {} min", Name(time), Signed(m))};
}

Correction AngleCorrection(DayTime time, double angle, int64_t offset) {
  Correction c{"angle", time, fmt::format("{:.1f}", angle), offset ? Signed(offset) : "", ""};
  c.text = fmt::format("{} {}\u00b0", Name(time), c.figure);
  if (offset != 0) c.text += fmt::format(" {} min", c.offset);
  return c;
}

// The corrections a fit makes to the practice.
std::vector<Correction> Corrections(const Region& region, const Practice& practice, const Practice& fitted) {
  auto delta = [&](size_t i) { return RuleMinutes(fitted, i) - RuleMinutes(practice, i); };
  std::vector<Correction> out;
  out.push_back(AngleCorrection(DayTime::Fajr, FajrAngleOf(region, fitted), delta(kFajr)));
  if (fitted.ishaMinutes >= 1) {
    std::string n = std::to_string(fitted.ishaMinutes);
    out.push_back({"after", DayTime::Isha, n, "", fmt::format("isha {} min after maghrib", n)});
  } else {
    out.push_back(AngleCorrection(DayTime::Isha, IshaAngleOf(region, fitted), delta(kIsha)));
  }
  for (size_t i = 1; i < kMaghrib + 1; ++i) {
    if (delta(i) != 0) out.push_back(MinutesCorrection(kDayTimes[i], delta(i)));
  }
  return out;
}

// The note of a fit that stands: its words, and as values the practice's authority, the months
// and four values per correction.
base::CodedText FittedNote(const Practice& practice, const std::string& months, const std::vector<Correction>& cs) {
  base::CodedText note{"fitted", {std::string(practice.authority), months}, ""};
  std::vector<std::string> texts;
  for (const Correction& c : cs) {
    note.values.insert(note.values.end(), {c.kind, std::string(Name(c.time)), c.figure, c.offset});
    texts.push_back(c.text);
  }
  note.text = fmt::format("{} fitted to the official tables of {} ({})", PracticeNote(practice), months,
                          fmt::join(texts, ", "));
  return note;
}

// The largest move a fit makes from the practice on a day of the given years, with the day.
base::CodedText LargestMove(const Region& region, const Practice& practice, const Practice& fitted,
                            const std::set<int64_t>& years) {
  for (int64_t year : years) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1, last = base::DaysInMonth(year, month); day <= last; ++day) {
        DayTimes a = PracticeDate(region, practice, year, month, day);
        DayTimes b = PracticeDate(region, fitted, year, month, day);
        for (size_t i = 0; i < kDayTimeMembers.size(); ++i) {
          int64_t from = a.*kDayTimeMembers[i], to = b.*kDayTimeMembers[i];
          if (from >= 0 && to >= 0 && std::llabs(to - from) > kFitMaxMove) {
            std::string name(Name(kDayTimes[i])), by = std::to_string(std::llabs(to - from));
            // The month as its number, for a page to name; the words give its English short name.
            return base::CodedText{
                "wouldMove",
                {name, by, std::to_string(day), std::to_string(month), std::to_string(year)},
                fmt::format("it would move {} by {} min on {} {} {}", name, by, day, base::MonthAbbrev(month), year)};
          }
        }
      }
    }
  }
  return {};
}

// Why the fit may not stand in for the practice; an empty code when it may.
base::CodedText Refusal(const Region& region, const Practice& practice, const Fit& fit,
                        const std::vector<Sample>& samples) {
  if (static_cast<int64_t>(samples.size()) < kFitMinDays) {
    return base::Coded("tooFewDays", "{} days are too few to tell the practice from", samples.size());
  }
  std::set<int64_t> years;
  for (const Sample& s : samples) years.insert(s.year);
  if (base::CodedText move = LargestMove(region, practice, fit.rules, years); !move.code.empty()) return move;
  int64_t times = 0, within = 0;
  for (const Sample& s : samples) {
    DayTimes fitted = PracticeDate(region, fit.rules, s.year, s.month, s.day);
    for (Field f : kDayTimeMembers) {
      // Ramadan's Isha is the practice's to say, not the fit's.
      if (s.official.*f < 0 || (f == &DayTimes::isha && s.ramadan)) continue;
      ++times;
      within += fitted.*f >= 0 && std::llabs(fitted.*f - s.official.*f) <= 1;
    }
  }
  double share = times ? static_cast<double>(within) / static_cast<double>(times) : 0;
  if (share < kFitShare) {
    return base::Coded("fewWithin", "only {:.0f} % of their times within a minute", std::floor(share * 100));
  }
  return {};
}

}  // namespace

Fit FitTables(const Region& region, const std::vector<MonthTable>& tables) {
  Practice practice = PracticeOf(region);
  Fit fit{false, {}, practice};
  auto newest = NewestMonths(region, tables);
  std::vector<const MonthTable*> months;
  std::vector<std::string> names;
  for (const auto& [ym, t] : newest) {
    months.push_back(t);
    names.push_back(fmt::format("{:04}-{:02}", ym.first, ym.second));
  }
  std::vector<Sample> samples = SamplesOf(region, practice, months);
  if (samples.empty()) return fit;
  for (size_t i = 1; i < kMaghrib + 1; ++i) {
    fit.rules.rules[i].minutes += static_cast<double>(ConstantOffset(samples, kDayTimeMembers[i]));
  }
  AngleFit fajr = FitAngle(region, samples, &DayTimes::fajr, -1, FajrAngleOf(region, practice),
                           practice.Rule(DayTime::Fajr), AnyDay);
  fit.rules.fajrAngle = fajr.angle;
  fit.rules.Rule(DayTime::Fajr).minutes += static_cast<double>(fajr.offset);
  FitIsha(region, samples, practice, fit);

  std::string from = fmt::format("{}", fmt::join(names, ", "));
  base::CodedText why = Refusal(region, practice, fit, samples);
  fit.used = why.code.empty();
  if (fit.used) {
    fit.note = FittedNote(practice, from, Corrections(region, practice, fit.rules));
  } else {
    fit.note = base::CodedText{"notFitted", {std::string(practice.authority), from, why.code}, ""};
    fit.note.values.insert(fit.note.values.end(), why.values.begin(), why.values.end());
    fit.note.text =
        fmt::format("{} (not fitted to the official tables of {}: {})", PracticeNote(practice), from, why.text);
    fit.rules = practice;
  }
  return fit;
}

DayTimes FittedDate(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day) {
  return PracticeDate(region, fit.rules, year, month, day);
}

CalculatedDay FittedDay(const Region& region, const Fit& fit, int64_t year, int64_t month, int64_t day) {
  return PracticeDay(region, fit.rules, year, month, day);
}

}  // namespace dormel::timings
