// Prints a month of a made-up authority's official table as an upload CSV, or the plain
// region's own practice for comparison, for the end-to-end test of the fit.
//
//   authority_table region KIND
//   authority_table official|practice KIND YEAR MONTH

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/authority.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: authority_table region KIND | authority_table official|practice KIND YEAR MONTH\n");
  return 2;
}

void printTime(int64_t m) { std::printf(",%02d:%02d", static_cast<int>(m / 60), static_cast<int>(m % 60)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string what = argv[1];
  const dormel::testing::Authority* a = dormel::testing::AuthorityNamed(argv[2]);
  if (!a) return usage();
  if (what == "region") {
    std::printf("%s\n", a->region.c_str());
    return 0;
  }
  if (argc != 5 || (what != "official" && what != "practice")) return usage();
  int year = std::atoi(argv[3]), month = std::atoi(argv[4]);
  dormel::timings::Region region = *dormel::timings::RegionByID(a->region);
  dormel::timings::Practice practice = dormel::timings::PracticeOf(region);
  std::printf("Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha\n");
  for (int d = 1; d <= dormel::base::DaysInMonth(year, month); ++d) {
    dormel::timings::DayTimes t = what == "official" ? dormel::testing::AuthorityDay(*a, year, month, d)
                                                     : dormel::timings::PracticeDate(region, practice, year, month, d);
    std::printf("%04d-%02d-%02d", year, month, d);
    for (int64_t m : {t.fajr, t.sunrise, t.dhuhr, t.asr, t.maghrib, t.isha}) printTime(m);
    std::printf("\n");
  }
  return 0;
}
