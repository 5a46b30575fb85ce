// The fit of a region's practice to its official tables, on twelve uploaded months and on one:
// the work done once each time the archive or the region changes.
#include <benchmark/benchmark.h>

#include "support/authority.h"
#include "timings/fit.h"

namespace dormel::timings {
namespace {

std::vector<MonthTable> year(const char* authority) {
  std::vector<MonthTable> out;
  for (int m = 1; m <= 12; ++m) out.push_back(testing::AuthorityMonth(*testing::AuthorityNamed(authority), 2025, m));
  return out;
}

void BM_FitTwelveMonths(benchmark::State& state, const char* authority) {
  std::vector<MonthTable> tables = year(authority);
  Region region = *RegionByID(tables.front().region);
  for (auto _ : state) benchmark::DoNotOptimize(FitTables(region, tables));
}
BENCHMARK_CAPTURE(BM_FitTwelveMonths, interval, "interval")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitTwelveMonths, angles, "angles")->Unit(benchmark::kMillisecond);

// One June, the month a user is most likely to start from, the whole year checked.
void BM_FitOneJune(benchmark::State& state) {
  const testing::Authority& a = *testing::AuthorityNamed("interval");
  std::vector<MonthTable> tables{testing::AuthorityMonth(a, 2025, 6)};
  Region region = *RegionByID(a.region);
  for (auto _ : state) benchmark::DoNotOptimize(FitTables(region, tables));
}
BENCHMARK(BM_FitOneJune)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dormel::timings

BENCHMARK_MAIN();
