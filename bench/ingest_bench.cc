// Parsing speed of uploaded timetables: a month as CSV and as XLSX, and 16 MiB of junk CSV.
// The peak-RSS counter is the process's high-water mark; run one benchmark per process
// (--benchmark_filter) to read it per case.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "ingest/ingest.h"

namespace {

using dormel::ingest::ParseUpload;

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

std::string MonthCsv() {
  std::string csv = "Date,Fajr,Shurooq,Dhuhr,Asr,Maghrib,Isha\r\n";
  for (int day = 1; day <= 31; ++day) {
    int d = day - 1;
    int times[] = {328 - d, 401 - d, 753 - d / 4 - 720, 953 - d / 10 - 720, 1101 + d / 3 - 720, 1175 + d / 3 - 720};
    csv += fmt::format("{:02d}/03/2025", day);
    for (int t : times) csv += fmt::format(",{}:{:02d}", t / 60, t % 60);
    csv += "\r\n";
  }
  return csv;
}

void Parse(benchmark::State& state, const std::string& name, const std::string& content, bool wantTable) {
  for (auto _ : state) {
    auto table = ParseUpload(name, "ae-dubai", content);
    if (table.has_value() != wantTable) {
      state.SkipWithError(table ? "parsed junk" : table.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_Csv31Days(benchmark::State& state) { Parse(state, "march.csv", MonthCsv(), true); }
BENCHMARK(BM_Csv31Days);

// 0: typed date and time cells; 1: text cells in a shared-string table.
void BM_Xlsx31Days(benchmark::State& state) {
  const char* name = state.range(0) == 0 ? "typed.xlsx" : "shared.xlsx";
  std::ifstream in(std::string(DORMEL_BENCH_FIXTURES) + "/" + name, std::ios::binary);
  std::string content(std::istreambuf_iterator<char>(in), {});
  Parse(state, name, content, true);
}
BENCHMARK(BM_Xlsx31Days)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 0: random printable text with commas and line ends but no quotes, read to the end;
// 1: nothing but commas (the most cells); 2: one-letter lines (the most records).
std::string Junk(int64_t kind) {
  constexpr size_t kSize = 16 << 20;
  std::string junk;
  junk.reserve(kSize);
  std::mt19937 rng(7);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 :/-,,,,\n\n";
  while (junk.size() < kSize) {
    if (kind == 0) junk += alphabet[rng() % alphabet.size()];
    if (kind == 1) junk += ',';
    if (kind == 2) junk += "a\n";
  }
  return junk;
}

void BM_CsvJunk16MiB(benchmark::State& state) { Parse(state, "junk.csv", Junk(state.range(0)), false); }
BENCHMARK(BM_CsvJunk16MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
