// The audio controller's round trips: an empty job through the audio thread, and Snapshot and
// SetVolume against a private PulseAudio server with a null sink.
#include <benchmark/benchmark.h>

#include "audio/job_queue.h"
#include "audio/pulse_controller.h"
#include "support/pulse_server.h"

namespace {

using namespace dormel;

void BM_JobQueueRoundTrip(benchmark::State& state) {
  audio::JobQueue queue;
  for (auto _ : state) {
    auto st = queue.Run([] { return base::Ok(); });
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_JobQueueRoundTrip);

// Started on first use, stopped when the program ends.
testing::PulseServer& Server() {
  static testing::PulseServer server;
  if (!server.Running()) server.Start();
  return server;
}

void BM_PulseSnapshot(benchmark::State& state) {
  auto controller = audio::NewPulse({.server = Server().Address()});
  if (!controller->Snapshot()) return state.SkipWithError("no PulseAudio");  // connects
  for (auto _ : state) {
    auto snap = controller->Snapshot();
    if (!snap) return state.SkipWithError(snap.error().message.c_str());
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_PulseSnapshot)->Unit(benchmark::kMicrosecond);

void BM_PulseSetVolume(benchmark::State& state) {
  auto controller = audio::NewPulse({.server = Server().Address()});
  float level = 0;
  for (auto _ : state) {
    level = level >= 1 ? 0 : level + 0.05f;
    auto st = controller->SetVolume(level);
    if (!st) return state.SkipWithError(st.error().message.c_str());
  }
}
BENCHMARK(BM_PulseSetVolume)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
