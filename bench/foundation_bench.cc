// The foundation's hot paths: the calculated month (every idle tick without an upload), the
// settings read (twice a second), the archive lookup and the event log read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "store/store.h"
#include "support/temp_dir.h"
#include "timings/calc.h"
#include "timings/practice.h"

namespace dormel {
namespace {

void BM_CalculatedMonth(benchmark::State& state) {
  auto region = *timings::RegionByID("ae-dubai");
  for (auto _ : state) benchmark::DoNotOptimize(timings::CalculatedMonth(region, 2025, 3));
}
BENCHMARK(BM_CalculatedMonth);

// What an idle tick computes without an upload: a month of the region's authority's practice.
void BM_PracticeMonth(benchmark::State& state) {
  auto region = *timings::RegionByID("sa-riyadh");
  for (auto _ : state) benchmark::DoNotOptimize(timings::PracticeMonth(region, 2026, 3));
}
BENCHMARK(BM_PracticeMonth);

void BM_SettingsRead(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  auto st = std::move(*store::Store::Open(dir));
  auto s = store::DefaultSettings();
  s.regionId = "qa-doha";
  (void)st->SaveSettings(s);
  for (auto _ : state) benchmark::DoNotOptimize(st->Settings());
}
BENCHMARK(BM_SettingsRead);

void BM_LatestMonth200(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  auto st = std::move(*store::Store::Open(dir));
  auto region = *timings::RegionByID("ae-dubai");
  for (int i = 0; i < 200; ++i) {
    auto t = timings::CalculatedMonth(timings::kRegions[i % 12], 2020 + i / 12, 1 + i % 12);
    t.source = timings::kOfficialUpload;
    (void)st->AddMonth(t);
  }
  for (auto _ : state) benchmark::DoNotOptimize(st->LatestMonth(region.id, 2025, 3));
}
BENCHMARK(BM_LatestMonth200);

void BM_Events200Of100k(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  {
    std::ofstream log(std::filesystem::path(dir) / "events.log", std::ios::binary);
    for (int i = 0; i < 100000; ++i) {
      log << R"({"at":"2025-03-01T05:25:00.123456+04:00","kind":"mute","msg":"fajr: fading out on \"Speakers\" (was 62%, muted=false), restoring at 05:28:00 )"
          << i << "\"}\n";
    }
  }
  auto st = std::move(*store::Store::Open(dir));
  for (auto _ : state) benchmark::DoNotOptimize(st->Events(200));
}
BENCHMARK(BM_Events200Of100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dormel

BENCHMARK_MAIN();
