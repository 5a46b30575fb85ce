// The month archive at scale and the JSON reader on large objects: opening a data directory with
// 1,000 stored tables, the heap each stored table takes, the archive lookup of every status
// answer while uploads are being written, and a 50,000-member object.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/json_read.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "timings/calc.h"

namespace dormel {
namespace {

timings::MonthTable Table(int i) {
  auto t = timings::CalculatedMonth(timings::kRegions[i % 12], 2000 + i / 12, 1 + i % 12);
  t.source = timings::kOfficialUpload;
  t.sourceNote = fmt::format("table-{:05}.csv", i);
  t.checksum = std::string(64, 'a');
  return t;
}

// Fills the data directory `dir` with `n` tables, filed through the store itself.
void FillArchive(const std::string& dir, int n) {
  auto st = std::move(*store::Store::Open(dir));
  for (int i = 0; i < n; ++i) (void)st->AddMonth(Table(i));
}

void BM_OpenArchive(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  FillArchive(dir, static_cast<int>(state.range(0)));
  size_t heap = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    auto st = store::Store::Open(dir);
    heap = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(st);
  }
  state.counters["heap_per_table"] = static_cast<double>(heap) / static_cast<double>(state.range(0));
  state.counters["file_per_table"] =
      static_cast<double>(std::filesystem::file_size(std::filesystem::path(dir) / "months.json")) /
      static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenArchive)->Arg(1000)->Unit(benchmark::kMillisecond);

// The lookup that every status answer and tick makes, timed one call at a time while another
// thread files tables as fast as it can; the counters give the worst and the 99th percentile.
void BM_LatestMonthWhileUploading(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  FillArchive(dir, 1000);
  auto st = std::move(*store::Store::Open(dir));
  std::atomic<bool> stop = false;
  std::atomic<int> uploads = 0;
  std::thread uploader([&] {
    for (int i = 1000; !stop; ++i, ++uploads) (void)st->AddMonth(Table(i));
  });
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(st->LatestMonth("ae-dubai", 2025, 3));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  stop = true;
  uploader.join();
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
  state.counters["uploads"] = uploads.load();
}
BENCHMARK(BM_LatestMonthWhileUploading)->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_AddMonthTo1000(benchmark::State& state) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path();
  FillArchive(dir, 1000);
  auto st = std::move(*store::Store::Open(dir));
  int i = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(st->AddMonth(Table(i++)));
}
BENCHMARK(BM_AddMonthTo1000)->Unit(benchmark::kMillisecond);

void BM_ParseObject(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) text += fmt::format("{}\"name{}\":{}", i ? "," : "", i, i);
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(base::ParseJsonDocument(text));
}
BENCHMARK(BM_ParseObject)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dormel

BENCHMARK_MAIN();
