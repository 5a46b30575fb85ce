#include "timings/fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "support/authority.h"
#include "timings/calc.h"

namespace dormel::timings {
namespace {

using testing::Authority;
using testing::AuthorityMonth;
using testing::AuthorityNamed;

constexpr std::array<int64_t DayTimes::*, 6> kFields = {&DayTimes::Fajr, &DayTimes::Sunrise, &DayTimes::Dhuhr,
                                                        &DayTimes::Asr,  &DayTimes::Maghrib, &DayTimes::Isha};

// Share of the authority's times over a whole year that the given times match within a minute.
template <class TimesOf>
double shareWithin(const Authority& a, int year, TimesOf timesOf) {
  int all = 0, within = 0;
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= base::DaysInMonth(year, m); ++d) {
      DayTimes want = testing::AuthorityDay(a, year, m, d), got = timesOf(m, d);
      for (auto f : kFields) {
        ++all;
        within += std::llabs(want.*f - got.*f) <= 1;
      }
    }
  }
  return static_cast<double>(within) / all;
}

TEST(FitTables, OneMonthOfEachAuthorityCarriesOverTheYear) {
  struct Case {
    const char* authority;
    bool used;
  } cases[] = {{"interval", true}, {"angles", true}, {"fajr", true}, {"shifted", false}};
  for (int month : {1, 3, 6, 10}) {
    for (const auto& c : cases) {
      const Authority& a = *AuthorityNamed(c.authority);
      Region region = *RegionByID(a.region);
      Fit fit = FitTables(region, {AuthorityMonth(a, 2025, month)});
      EXPECT_EQ(fit.Used, c.used) << c.authority << " " << month << ": " << fit.Note;
      double plain = shareWithin(a, 2025, [&](int m, int d) { return internal::calculateDate(region, 2025, m, d); });
      double fitted = shareWithin(a, 2025, [&](int m, int d) { return FittedDate(region, fit, 2025, m, d); });
      if (c.used) {
        EXPECT_GE(fitted, 0.99) << c.authority << " " << month << ": " << fit.Note;
        EXPECT_LT(plain, 0.9) << c.authority;
      } else {
        EXPECT_EQ(fitted, plain) << c.authority;
      }
      std::printf("%-9s from %02d: plain %5.1f %%  fitted %5.1f %%  %s\n", c.authority, month, plain * 100,
                  fitted * 100, fit.Note.c_str());
    }
  }
}

TEST(FitTables, NoteSaysWhatWasFittedAndFromWhichMonths) {
  const Authority& a = *AuthorityNamed("interval");
  Fit fit = FitTables(*RegionByID(a.region), {AuthorityMonth(a, 2025, 1), AuthorityMonth(a, 2025, 2)});
  ASSERT_TRUE(fit.Used) << fit.Note;
  EXPECT_EQ(fit.IshaMinutes, 90);
  EXPECT_EQ(fit.DhuhrOffset, -2);
  EXPECT_EQ(fit.MaghribOffset, 2);
  EXPECT_EQ(fit.Note,
            "astronomical approximation fitted to the official tables of 2025-01, 2025-02 (fajr 18.6\u00b0, "
            "isha 90 min after maghrib, dhuhr \u22122 min, maghrib +2 min)");
}

TEST(FitTables, RefusedFitsKeepThePlainCalculationAndSayWhy) {
  Region amman = *RegionByID("jo-amman");
  Fit shifted = FitTables(amman, {AuthorityMonth(*AuthorityNamed("shifted"), 2025, 5)});
  EXPECT_FALSE(shifted.Used);
  EXPECT_EQ(
      shifted.Note.rfind("astronomical approximation (not fitted to the official tables of 2025-05: it would move", 0),
      0u)
      << shifted.Note;
  EXPECT_EQ(FittedDate(amman, shifted, 2025, 8, 3), internal::calculateDate(amman, 2025, 8, 3));

  // Every column moved one place along.
  MonthTable rotated = AuthorityMonth(*AuthorityNamed("fajr"), 2025, 5);
  for (auto& [day, t] : *rotated.Days) t = {t.Isha, t.Fajr, t.Sunrise, t.Dhuhr, t.Asr, t.Maghrib};
  Fit moved = FitTables(*RegionByID("eg-cairo"), {rotated});
  EXPECT_FALSE(moved.Used);
  EXPECT_NE(moved.Note.find("it would move"), std::string::npos) << moved.Note;

  // Times scattered by up to five minutes either way: no practice reproduces them.
  MonthTable noisy = AuthorityMonth(*AuthorityNamed("fajr"), 2025, 5);
  noisy.Region = "jo-amman";
  int step = 0;
  for (auto& [day, t] : *noisy.Days) {
    for (auto f : kFields) t.*f = internal::calculateDate(amman, 2025, 5, day).*f + (step++ * 7) % 11 - 5;
  }
  Fit scattered = FitTables(amman, {noisy});
  EXPECT_FALSE(scattered.Used);
  EXPECT_NE(scattered.Note.find("% of their times within a minute"), std::string::npos) << scattered.Note;
}

TEST(FitTables, BadInputUsesWhatIsValid) {
  const Authority& a = *AuthorityNamed("interval");
  Region dubai = *RegionByID(a.region);
  MonthTable good = AuthorityMonth(a, 2025, 3);

  MonthTable invalidDays = good;
  (*invalidDays.Days)[-1] = {1, 2, 3, 4, 5, 6};
  (*invalidDays.Days)[0] = {700, 700, 700, 700, 700, 700};
  (*invalidDays.Days)[40] = {700, 700, 700, 700, 700, 700};
  (*invalidDays.Days)[5].Isha = -1;
  (*invalidDays.Days)[6].Fajr = 5000;

  MonthTable oneDay = good;
  oneDay.Days = DayMap{{12, good.Days->at(12)}};

  MonthTable otherRegion = AuthorityMonth(*AuthorityNamed("shifted"), 2025, 4);  // Amman's
  MonthTable calculated = CalculatedMonth(dubai, 2025, 5);
  calculated.Days->begin()->second.Fajr += 25;
  MonthTable olderVersion = AuthorityMonth(*AuthorityNamed("shifted"), 2025, 3);
  olderVersion.Region = "ae-dubai";
  olderVersion.Version = 0;
  MonthTable noDays = good;
  noDays.Month = 6;
  noDays.Days.reset();

  Fit reference = FitTables(dubai, {good});
  ASSERT_TRUE(reference.Used) << reference.Note;
  struct Case {
    const char* name;
    std::vector<MonthTable> tables;
  } cases[] = {
      {"invalid days", {invalidDays}},
      {"other region, calculated, older version, no days", {otherRegion, calculated, olderVersion, good, noDays}},
  };
  for (const auto& c : cases) {
    Fit fit = FitTables(dubai, c.tables);
    EXPECT_TRUE(fit.Used) << c.name << ": " << fit.Note;
    EXPECT_EQ(fit.Note, reference.Note) << c.name;
  }

  Fit single = FitTables(dubai, {oneDay});
  EXPECT_NE(single.Note, "");  // one day fits or is refused, but never fails
  EXPECT_TRUE(FitTables(dubai, {}).Note.empty());
  EXPECT_FALSE(FitTables(dubai, {otherRegion}).Used);
  EXPECT_TRUE(FitTables(dubai, {otherRegion}).Note.empty());
  MonthTable onlyInvalid = good;
  onlyInvalid.Days = DayMap{{-1, good.Days->at(1)}, {32, good.Days->at(2)}};
  EXPECT_FALSE(FitTables(dubai, {onlyInvalid}).Used);
}

TEST(FitTables, MovesOfMoreThanHalfAnHourAreRefused) {
  Region dubai = *RegionByID("ae-dubai");
  MonthTable late = CalculatedMonth(dubai, 2025, 3);
  late.Source = kOfficialUpload;
  for (auto& [day, t] : *late.Days) t.Asr += 31;
  Fit fit = FitTables(dubai, {late});
  EXPECT_FALSE(fit.Used);
  EXPECT_NE(fit.Note.find("it would move asr by 31 min"), std::string::npos) << fit.Note;
  for (auto& [day, t] : *late.Days) t.Asr -= 1;
  Fit thirty = FitTables(dubai, {late});
  EXPECT_TRUE(thirty.Used) << thirty.Note;
  EXPECT_EQ(thirty.AsrOffset, 30);
}

}  // namespace
}  // namespace dormel::timings
