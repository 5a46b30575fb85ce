/*
 * Feeds month tables to FitTables and checks both the rules it derives and the times FittedDate
 * then computes from them. The tables come either from the made-up authorities of the test support
 * or from PracticeMonth, altered and relabelled as official. A fit is judged over a whole year
 * against PracticeDate, since a month can be matched well and still spoil the other eleven. A
 * refused fit must leave the practice's times unchanged and give its reason in the note, both as
 * text and as a code with values.
 */
#include "timings/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdlib>

#include "support/authority.h"
#include "timings/calc.h"
#include "timings/hijri.h"
#include "timings/practice.h"

namespace dormel::timings {
namespace {

using testing::Authority;
using testing::AuthorityDay;
using testing::AuthorityMonth;
using testing::AuthorityNamed;

// Keep this in the order of the day: the indexes into a fit's rules follow it too, with 2 for
// Dhuhr, 3 for Asr and 4 for Maghrib.
constexpr std::array<int64_t DayTimes::*, 6> kFields = {&DayTimes::fajr, &DayTimes::sunrise, &DayTimes::dhuhr,
                                                        &DayTimes::asr,  &DayTimes::maghrib, &DayTimes::isha};

// Share of the authority's times over a whole year that the given times match within a minute.
template <class TimesOf>
double shareWithin(const Authority& a, int year, TimesOf timesOf) {
  int all = 0, within = 0;
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= base::DaysInMonth(year, m); ++d) {
      DayTimes want = testing::AuthorityDay(a, year, m, d), got = timesOf(m, d);
      for (auto f : kFields) {
        ++all;
        // Each of the six times counts on its own, so 2025 gives 365 * 6 = 2190 comparisons, and a
        // day with one wrong column still earns five sixths.
        within += std::llabs(want.*f - got.*f) <= 1;
      }
    }
  }
  return static_cast<double>(within) / all;
}

// Makes a calculated month count as evidence. FitTables passes over tables marked as calculated or
// with version 0, so both fields have to change.
MonthTable official(MonthTable t) {
  t.source = kOfficialUpload;
  t.version = 1;
  return t;
}

TEST(FitTables, OneMonthOfEachAuthorityCarriesOverTheYear) {
  struct Case {
    const char* authority;
    bool used;
  } cases[] = {{"interval", true}, {"angles", true}, {"fajr", true}, {"shifted", false}};
  for (int month : {1, 4, 6, 10}) {
    for (const auto& c : cases) {
      const Authority& a = *AuthorityNamed(c.authority);
      Region region = *RegionByID(a.region);
      // One month is all the fit sees; the shares below are taken over the twelve months, so
      // eleven of them test how well the rules carry over.
      Fit fit = FitTables(region, {AuthorityMonth(a, 2025, month)});
      EXPECT_EQ(fit.used, c.used) << c.authority << " " << month << ": " << fit.note.text;
      Practice own = PracticeOf(region);
      double plain = shareWithin(a, 2025, [&](int m, int d) { return PracticeDate(region, own, 2025, m, d); });
      double fitted = shareWithin(a, 2025, [&](int m, int d) { return FittedDate(region, fit, 2025, m, d); });
      if (c.used) {
        EXPECT_GE(fitted, 0.99) << c.authority << " " << month << ": " << fit.note.text;
        // The practice alone has to miss clearly, or the 99 % above would say nothing about the
        // fit.
        EXPECT_LT(plain, 0.9) << c.authority;
      } else {
        // Exact equality of doubles holds here because a refused fit computes the same times,
        // hence the same count over the same total.
        EXPECT_EQ(fitted, plain) << c.authority;
      }
      std::printf("%-9s from %02d: practice %5.1f %%  fitted %5.1f %%  %s\n", c.authority, month, plain * 100,
                  fitted * 100, fit.note.text.c_str());
    }
  }
}

TEST(FitTables, NoteSaysWhatWasFittedAndFromWhichMonths) {
  const Authority& a = *AuthorityNamed("interval");
  Fit fit = FitTables(*RegionByID(a.region), {AuthorityMonth(a, 2025, 1), AuthorityMonth(a, 2025, 2)});
  ASSERT_TRUE(fit.used) << fit.note.text;
  EXPECT_EQ(fit.rules.ishaMinutes, 90);
  EXPECT_EQ(fit.rules.fajrAngle, 18.6);
  EXPECT_EQ(fit.rules.rules[2].minutes, 0);  // at the transit, where the UAE's practice adds two minutes
  // The rule holds the full offset while the note gives the change from the practice: 2 here and
  // -1 min in the note mean that the practice has 3.
  EXPECT_EQ(fit.rules.rules[4].minutes, 2);
  EXPECT_EQ(fit.note.text,
            "astronomical approximation, UAE Awqaf practice fitted to the official tables of 2025-01, 2025-02 (fajr "
            "18.6\u00b0, isha 90 min after maghrib, sunrise +3 min, dhuhr \u22122 min, maghrib \u22121 min)");
  EXPECT_EQ(fit.note.code, "fitted");
  // The first two values are the practice and the months; after them come groups of four that
  // start with the kind of change, the time it concerns and the amount.
  EXPECT_EQ(fit.note.values,
            (std::vector<std::string>{
                "UAE Awqaf", "2025-01, 2025-02", "angle",   "fajr", "18.6", "",        "after", "isha",    "90",
                "",          "minutes",          "sunrise", "+3",   "",     "minutes", "dhuhr", "\u22122", "",
                "minutes",   "maghrib",          "\u22121", ""}));
}

TEST(FitTables, RefusedFitsKeepThePlainCalculationAndSayWhy) {
  Region amman = *RegionByID("jo-amman");
  Fit shifted = FitTables(amman, {AuthorityMonth(*AuthorityNamed("shifted"), 2025, 5)});
  EXPECT_FALSE(shifted.used);
  // Searching backwards from position 0 can match only at the start, so this compares a prefix and
  // leaves the size and date of the move open.
  EXPECT_EQ(
      shifted.note.text.rfind("astronomical approximation, Jordan Awqaf practice (not fitted to the official tables of "
                              "2025-05: it would move",
                              0),
      0u)
      << shifted.note.text;
  // August lies outside the uploaded May, so this shows that the refusal holds for dates the table
  // never covered.
  EXPECT_EQ(FittedDate(amman, shifted, 2025, 8, 3), PracticeDate(amman, PracticeOf(amman), 2025, 8, 3));

  // Every column moved one place along.
  MonthTable rotated = AuthorityMonth(*AuthorityNamed("fajr"), 2025, 5);
  // The braces build a complete new record before it is assigned, so each column receives its
  // neighbour's old value and Isha's lands in Fajr.
  for (auto& [day, t] : *rotated.days) t = {t.isha, t.fajr, t.sunrise, t.dhuhr, t.asr, t.maghrib};
  Fit moved = FitTables(*RegionByID("eg-cairo"), {rotated});
  EXPECT_FALSE(moved.used);
  EXPECT_NE(moved.note.text.find("it would move"), std::string::npos) << moved.note.text;
  // Stops the test before the range of three below could run past the end. A move that is too
  // large fills eight values: three shown here, then the time, the minutes and the date.
  ASSERT_GE(moved.note.values.size(), 8u);
  EXPECT_EQ(moved.note.code, "notFitted");
  EXPECT_EQ(std::vector(moved.note.values.begin(), moved.note.values.begin() + 3),
            (std::vector<std::string>{"Egyptian Survey Authority", "2025-05", "wouldMove"}));

  // Times scattered by up to five minutes either way: no practice reproduces them.
  MonthTable noisy = AuthorityMonth(*AuthorityNamed("fajr"), 2025, 5);
  // The days are overwritten with Amman's times below, and a table of another region would be
  // ignored rather than refused.
  noisy.region = "jo-amman";
  int step = 0;
  for (auto& [day, t] : *noisy.days) {
    // The offsets run -5, 2, -2, 5, 1 and so on. As 7 and 11 share no factor, any eleven steps in
    // a row visit each value from -5 to 5 once, so the scatter is repeatable and averages about
    // zero, leaving no steady shift to fit.
    for (auto f : kFields) t.*f = PracticeDate(amman, PracticeOf(amman), 2025, 5, day).*f + (step++ * 7) % 11 - 5;
  }
  Fit scattered = FitTables(amman, {noisy});
  EXPECT_FALSE(scattered.used);
  EXPECT_NE(scattered.note.text.find("% of their times within a minute"), std::string::npos) << scattered.note.text;
  EXPECT_EQ(scattered.note.code, "notFitted");
  EXPECT_EQ(scattered.note.values.at(2), "fewWithin");
}

TEST(FitTables, BadInputUsesWhatIsValid) {
  const Authority& a = *AuthorityNamed("interval");
  Region dubai = *RegionByID(a.region);
  MonthTable good = AuthorityMonth(a, 2025, 4);

  // Two kinds of bad day: keys that April does not have (-1, 0 and 40), and real days with a time
  // outside the day (-1 and 5000). The result has to match the fit of the untouched month.
  MonthTable invalidDays = good;
  (*invalidDays.days)[-1] = {1, 2, 3, 4, 5, 6};
  (*invalidDays.days)[0] = {700, 700, 700, 700, 700, 700};
  (*invalidDays.days)[40] = {700, 700, 700, 700, 700, 700};
  (*invalidDays.days)[5].isha = -1;
  (*invalidDays.days)[6].fajr = 5000;

  MonthTable oneDay = good;
  oneDay.days = DayMap{{12, good.days->at(12)}};

  MonthTable otherRegion = AuthorityMonth(*AuthorityNamed("shifted"), 2025, 4);  // Amman's
  MonthTable calculated = PracticeMonth(dubai, 2025, 5);
  // A visible error on one day, so that the table would disturb the result if it were read despite
  // its calculated source.
  calculated.days->begin()->second.fajr += 25;
  MonthTable olderVersion = AuthorityMonth(*AuthorityNamed("shifted"), 2025, 4);
  // With the region made to match, version 0 is what has to keep these foreign times out.
  olderVersion.region = "ae-dubai";
  olderVersion.version = 0;
  MonthTable noDays = good;
  noDays.month = 6;
  noDays.days.reset();

  // The note names the months and the fitted figures, so comparing its text reveals a stray table
  // either by an extra month or by a changed rule.
  Fit reference = FitTables(dubai, {good});
  ASSERT_TRUE(reference.used) << reference.note.text;
  struct Case {
    const char* name;
    std::vector<MonthTable> tables;
  } cases[] = {
      {"invalid days", {invalidDays}},
      {"other region, calculated, older version, no days", {otherRegion, calculated, olderVersion, good, noDays}},
  };
  for (const auto& c : cases) {
    Fit fit = FitTables(dubai, c.tables);
    EXPECT_TRUE(fit.used) << c.name << ": " << fit.note.text;
    EXPECT_EQ(fit.note.text, reference.note.text) << c.name;
  }

  Fit single = FitTables(dubai, {oneDay});
  EXPECT_NE(single.note.text, "");  // one day fits or is refused, but never fails
  // An empty note means there was nothing to fit, which differs from a refusal: that one explains
  // itself.
  EXPECT_TRUE(FitTables(dubai, {}).note.text.empty());
  EXPECT_FALSE(FitTables(dubai, {otherRegion}).used);
  EXPECT_TRUE(FitTables(dubai, {otherRegion}).note.text.empty());
  MonthTable onlyInvalid = good;
  onlyInvalid.days = DayMap{{-1, good.days->at(1)}, {32, good.days->at(2)}};
  EXPECT_FALSE(FitTables(dubai, {onlyInvalid}).used);
}

TEST(FitTables, MovesOfMoreThanHalfAnHourAreRefused) {
  Region dubai = *RegionByID("ae-dubai");
  MonthTable late = official(PracticeMonth(dubai, 2025, 3));
  // A constant shift of one column can be fitted exactly, so only the size of the move decides: 31
  // minutes is refused, and the same table at 30 is accepted below.
  for (auto& [day, t] : *late.days) t.asr += 31;
  Fit fit = FitTables(dubai, {late});
  EXPECT_FALSE(fit.used);
  EXPECT_NE(fit.note.text.find("it would move asr by 31 min on 1 Jan 2025"), std::string::npos) << fit.note.text;
  EXPECT_EQ(std::vector(fit.note.values.begin() + 2, fit.note.values.end()),
            (std::vector<std::string>{"wouldMove", "asr", "31", "1", "1", "2025"}));
  for (auto& [day, t] : *late.days) t.asr -= 1;
  Fit thirty = FitTables(dubai, {late});
  EXPECT_TRUE(thirty.used) << thirty.note.text;
  EXPECT_EQ(thirty.rules.rules[3].minutes, 30);
}

// Largest difference between two ways of computing the times, over every day of a year.
template <class A, class B>
int64_t largestGap(int year, A a, B b, bool (*day)(int, int, int) = nullptr) {
  int64_t largest = 0;
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= base::DaysInMonth(year, m); ++d) {
      // Without a filter every day of the year counts.
      if (day && !day(year, m, d)) continue;
      DayTimes x = a(m, d), y = b(m, d);
      for (auto f : kFields) largest = std::max<int64_t>(largest, std::llabs(x.*f - y.*f));
    }
  }
  return largest;
}

// Near the solstice an angle keeps a steady gap after Maghrib too: a June that the practice
// itself computed is no reason to count Isha from Maghrib for the rest of the year.
TEST(FitTables, ASteadyJuneGapKeepsTheAngle) {
  for (const char* id : {"ae-dubai", "ae-abudhabi", "kw-kuwait", "eg-cairo"}) {
    Region region = *RegionByID(id);
    Practice own = PracticeOf(region);
    Fit fit = FitTables(region, {official(PracticeMonth(region, 2025, 6))});
    EXPECT_TRUE(fit.used) << id << ": " << fit.note.text;
    // Zero minutes means that Isha still comes from its angle.
    EXPECT_EQ(fit.rules.ishaMinutes, 0) << id << ": " << fit.note.text;
    EXPECT_EQ(largestGap(
                  2025, [&](int m, int d) { return FittedDate(region, fit, 2025, m, d); },
                  [&](int m, int d) { return PracticeDate(region, own, 2025, m, d); }),
              0)
        << id << ": " << fit.note.text;
  }
}

// A month whose Fajr is 20 to 28 minutes early fits a deep angle, which would move June's Fajr
// far more: the fit is judged on the whole year, not on the uploaded days alone.
TEST(FitTables, AMonthThatWouldDragTheYearIsRefused) {
  Region beirut = *RegionByID("lb-beirut");
  MonthTable january = official(PracticeMonth(beirut, 2025, 1));
  // Day 9 moves by 20 minutes and day 8 by 28. Each stays under the half hour allowed, so the
  // refusal has to come from days outside January.
  for (auto& [day, t] : *january.days) t.fajr -= 20 + day % 9;
  Fit fit = FitTables(beirut, {january});
  EXPECT_FALSE(fit.used) << fit.note.text;
  EXPECT_NE(fit.note.text.find("it would move fajr by "), std::string::npos) << fit.note.text;
  EXPECT_EQ(FittedDate(beirut, fit, 2025, 6, 21), PracticeDate(beirut, PracticeOf(beirut), 2025, 6, 21));
}

// Days of Ramadan speak for Ramadan only: uploaded alone, they leave the rest of the year as the
// practice has it, whether the practice knows Ramadan's Isha or not.
TEST(FitTables, RamadanAloneLeavesTheRestOfTheYear) {
  // It captures nothing, so it converts to the plain function pointer that largestGap takes.
  auto outside = [](int y, int m, int d) { return !IsRamadan(y, m, d); };
  for (const char* id : {"sa-riyadh", "ae-dubai"}) {
    Region region = *RegionByID(id);
    Practice own = PracticeOf(region);
    MonthTable ramadan = official(PracticeMonth(region, 2025, 3));
    for (auto it = ramadan.days->begin(); it != ramadan.days->end();) {
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      it = IsRamadan(2025, 3, it->first) ? std::next(it) : ramadan.days->erase(it);
    }
    // In Riyadh this repeats what the practice does in Ramadan; in Dubai, where Isha follows an
    // angle, it contradicts the practice.
    for (auto& [day, t] : *ramadan.days) t.isha = t.maghrib + 120;
    // Whether the fit is used is left open: either outcome passes if no day outside Ramadan moves.
    Fit fit = FitTables(region, {ramadan});
    EXPECT_EQ(largestGap(
                  2025, [&](int m, int d) { return FittedDate(region, fit, 2025, m, d); },
                  [&](int m, int d) { return PracticeDate(region, own, 2025, m, d); }, outside),
              0)
        << id << ": " << fit.note.text;
  }
  // An authority's whole March, nearly all of it Ramadan in 2025: what the other columns show is
  // taken, Isha stays the practice's.
  const Authority& interval = *AuthorityNamed("interval");
  Region dubai = *RegionByID(interval.region);
  Fit fit = FitTables(dubai, {AuthorityMonth(interval, 2025, 3)});
  EXPECT_TRUE(fit.used) << fit.note.text;
  // January and February of the same authority give 90 here, as the note test shows; March must
  // not, because its evidence for Isha falls in Ramadan.
  EXPECT_EQ(fit.rules.ishaMinutes, 0) << fit.note.text;
  EXPECT_EQ(FittedDate(dubai, fit, 2025, 8, 1).isha, PracticeDate(dubai, PracticeOf(dubai), 2025, 8, 1).isha);
  EXPECT_EQ(FittedDate(dubai, fit, 2025, 8, 1).fajr, AuthorityDay(interval, 2025, 8, 1).fajr);
}

TEST(FitTables, TooFewDaysToTell) {
  Region doha = *RegionByID("qa-doha");
  MonthTable days = official(PracticeMonth(doha, 2025, 4));
  days.days = DayMap{{3, days.days->at(3)}, {4, days.days->at(4)}, {5, days.days->at(5)}};
  // Both move together, which keeps Isha 90 minutes after Maghrib as in Doha's practice; the one
  // change is a steady four minutes that three days cannot establish.
  for (auto& [day, t] : *days.days) t.maghrib += 4, t.isha += 4;
  Fit fit = FitTables(doha, {days});
  EXPECT_FALSE(fit.used);
  EXPECT_NE(fit.note.text.find("3 days are too few"), std::string::npos) << fit.note.text;
  EXPECT_EQ(fit.note.text.rfind("astronomical approximation, Qatar Calendar House practice (not fitted", 0), 0u)
      << fit.note.text;
}

}  // namespace
}  // namespace dormel::timings
