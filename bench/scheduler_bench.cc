// The scheduler's per-second work: one idle tick (settings read from disk, the archive
// searched, and on calculated times the day computed) and the dashboard's status. Archive 0: no
// upload, calculated times; 1: this month uploaded; 2: twelve months of last year uploaded, so
// calculated times fitted to them (the fit worked out at the first tick and kept).
#include <benchmark/benchmark.h>

#include "scheduler/internal/engine.h"
#include "scheduler/scheduler.h"
#include "support/authority.h"
#include "support/temp_dir.h"
#include "timings/calc.h"

namespace dormel::scheduler {

struct SchedulerPeer {
  static void Tick(Scheduler& s, const base::Time& now) { static_cast<Engine&>(s).Tick(now); }
};

namespace {

// An endpoint that is never touched while no window is due.
class idleController final : public audio::Controller {
 public:
  void Close() override {}
  base::Result<bool> IsMuted(const std::string&) override { return false; }
  base::Result<void> SetMute(bool, const std::string&) override { return {}; }
  base::Result<void> SetVolume(float, const std::string&) override { return {}; }
  base::Result<void> SetChannels(const std::vector<float>&, const std::string&) override { return {}; }
  base::Result<audio::Snapshot> Snapshot() override { return audio::Snapshot{0.5f, false, "bench", "bench", {}}; }
  base::Result<bool> HasDevice(const std::string&) override { return true; }
  base::Result<bool> CaptureInUse() override { return false; }
  void LimitCalls(std::chrono::milliseconds) override {}
};

// 2 May 2024, 10:00 local time, between fajr's and dhuhr's windows.
class fixedClock final : public Clock {
 public:
  base::Time Now() override { return base::LocalTime(2024, 5, 2, 10, 0); }
  base::Nanos Boot() override { return {}; }
  bool Sleep(base::Nanos, std::stop_token stop) override { return !stop.stop_requested(); }
};

class scene {
 public:
  explicit scene(int64_t archive) {
    st_ = std::move(*store::Store::Open(dir_.Path()));
    store::Settings s = st_->Settings();
    (void)st_->SaveSettings(s);  // a real settings file, read on every call
    if (archive == 1) {
      timings::MonthTable t = timings::CalculatedMonth(*timings::RegionByID("ae-dubai"), 2024, 5);
      t.source = timings::kOfficialUpload;
      (void)st_->AddMonth(t);
    }
    if (archive == 2) {
      for (int m = 1; m <= 12; ++m)
        (void)st_->AddMonth(testing::AuthorityMonth(*testing::AuthorityNamed("interval"), 2023, m));
    }
    sched_ = New(*st_, std::make_unique<idleController>(), std::make_shared<fixedClock>());
  }
  ~scene() { sched_.reset(); }
  Scheduler& sched() { return *sched_; }

 private:
  testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  std::unique_ptr<Scheduler> sched_;
};

void BM_IdleTick(benchmark::State& state) {
  scene sc(state.range(0));
  const base::Time now = base::LocalTime(2024, 5, 2, 10, 0);
  for (auto _ : state) SchedulerPeer::Tick(sc.sched(), now);
}
BENCHMARK(BM_IdleTick)->ArgName("archive")->Arg(0)->Arg(1)->Arg(2);

void BM_CurrentStatus(benchmark::State& state) {
  scene sc(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(sc.sched().CurrentStatus());
}
BENCHMARK(BM_CurrentStatus)->ArgName("archive")->Arg(0)->Arg(1)->Arg(2);

void BM_CurrentStatusJson(benchmark::State& state) {
  scene sc(1);
  for (auto _ : state) benchmark::DoNotOptimize(base::ToJsonLine(sc.sched().CurrentStatus()));
}
BENCHMARK(BM_CurrentStatusJson);

}  // namespace
}  // namespace dormel::scheduler

BENCHMARK_MAIN();
