// The place search as the settings view asks it, a few letters at a time, in English and in
// Arabic, and the worst case: a query of 100 bytes that matches nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "timings/places.h"

namespace dormel::timings {
namespace {

void BM_SearchPlaces(benchmark::State& state, const char* query) {
  SearchPlaces(query);  // the keys are made on the first search
  for (auto _ : state) benchmark::DoNotOptimize(SearchPlaces(query));
}
BENCHMARK_CAPTURE(BM_SearchPlaces, one_letter, "m")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchPlaces, makkah, "makkah")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchPlaces, arabic, "المدينة")->Unit(benchmark::kMicrosecond);

void BM_SearchPlacesNoMatch(benchmark::State& state) {
  std::string query(100, 'q');
  SearchPlaces(query);
  for (auto _ : state) benchmark::DoNotOptimize(SearchPlaces(query));
}
BENCHMARK(BM_SearchPlacesNoMatch)->Unit(benchmark::kMicrosecond);

void BM_PlaceByID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlaceByID("sa-110690"));
}
BENCHMARK(BM_PlaceByID)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dormel::timings

BENCHMARK_MAIN();
