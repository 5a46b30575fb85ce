#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "scheduler/internal/engine.h"
#include "scheduler/scheduler.h"
#include "store/store.h"
#include "support/fake_controller.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/zone.h"

namespace dormel::scheduler {

// Reaches the scheduler's internals.
struct SchedulerPeer {
  static Engine& engine(Scheduler& s) { return static_cast<Engine&>(s); }
  static void Tick(Scheduler& s, const base::Time& now) { engine(s).Tick(now); }
  static std::optional<WindowInfo> CurrentWindow(Scheduler& s, const base::Time& now) {
    Engine& e = engine(s);
    std::lock_guard lock(e.mu_);
    return e.CurrentWindow(now);
  }
  static std::vector<WindowInfo> TodaysWindows(Scheduler& s, const base::Time& now) {
    Engine& e = engine(s);
    std::lock_guard lock(e.mu_);
    store::Settings settings = e.st_.Settings();
    auto today = e.TodayTable(settings, now);
    if (!today) return {};
    return e.WindowsFor(settings, now, *today);
  }
  // Where today's times come from: the source and its note.
  static std::optional<std::pair<std::string, std::string>> TodaySource(Scheduler& s, const base::Time& now) {
    Engine& e = engine(s);
    std::lock_guard lock(e.mu_);
    auto today = e.TodayTable(e.st_.Settings(), now);
    if (!today) return std::nullopt;
    return std::pair{today->source, today->note.text};
  }
  static std::mutex& Mu(Scheduler& s) { return engine(s).mu_; }
  // Today's source note and times; the caller holds Mu.
  static std::pair<std::string, timings::DayTimes> Today(Scheduler& s, const base::Time& now) {
    Engine& e = engine(s);
    auto today = e.TodayTable(e.st_.Settings(), now);
    if (!today) return {};
    return {today->note.text, today->times};
  }
  static void WaitFade(Scheduler& s) { engine(s).fader_.Wait(); }
  static void WaitTests(Scheduler& s) { engine(s).tests_.Wait(); }
};

namespace testing {

using namespace std::chrono_literals;
using dormel::testing::FakeController;
using dormel::testing::ManualClock;
using dormel::testing::TempDir;
using dormel::testing::UseDubaiZone;

// minutes after midnight
constexpr int64_t HM(int h, int m) { return h * 60 + m; }

// A day with fajr 05:00, sunrise 06:10, dhuhr 12:15, asr 15:40, maghrib 18:30, isha 19:50.
inline timings::DayTimes StandardDay() {
  return timings::DayTimes{HM(5, 0), HM(6, 10), HM(12, 15), HM(15, 40), HM(18, 30), HM(19, 50)};
}

// A real store in a temporary folder, a fake endpoint and virtual clocks.
class SchedulerTest : public ::testing::Test {
 public:
  // The clocks start on 2 May 2024 (a Thursday), 03:00 local time.
  explicit SchedulerTest(bool gated = false) : gated_(gated) {}

  void SetUp() override {
    UseDubaiZone();
    auto opened = store::Store::Open(dir_.Path());
    ASSERT_TRUE(opened.has_value());
    store_ = std::move(*opened);
    Restart(base::LocalTime(2024, 5, 2, 3, 0));
  }

  // A new scheduler (on a fresh endpoint) whose clocks start at `start`.
  void Restart(const base::Time& start) {
    sched_.reset();
    clock_ = std::make_shared<ManualClock>(start, gated_);
    auto fake = std::make_unique<FakeController>();
    audio_ = fake.get();
    sched_ = New(*store_, std::move(fake), clock_);
  }

  // Changes the settings; over a first start's, the region alone is in force until a test names a place.
  void Configure(const std::function<void(store::Settings&)>& change) {
    store::Settings s = store_->Settings();
    if (!s.placeConfirmed) s.placeId.clear(), s.placeConfirmed = true;
    change(s);
    ASSERT_TRUE(store_->SaveSettings(s).has_value());
  }

  // Files an official table for the region and month with the given days.
  void Upload(const std::string& region, int64_t year, int64_t month, std::map<int64_t, timings::DayTimes> days,
              const std::string& note = "v") {
    timings::MonthTable t;
    t.region = region;
    t.year = year;
    t.month = month;
    t.source = timings::kOfficialUpload;
    t.sourceNote = note;
    t.days = timings::DayMap(days.begin(), days.end());
    ASSERT_TRUE(store_->AddMonth(std::move(t)).has_value());
  }
  // The standard day on every day of May 2024 for the default region.
  void UploadMay() {
    std::map<int64_t, timings::DayTimes> days;
    for (int d = 1; d <= 31; ++d) days[d] = StandardDay();
    Upload("ae-dubai", 2024, 5, days);
  }

  // The next tick, one second after the previous one, at the wall time `t`.
  void TickAt(const base::Time& t) {
    clock_->SetWall(t);
    clock_->AdvanceBoot(1s);
    SchedulerPeer::Tick(*sched_, clock_->Now());
  }
  // One tick a second from `from` up to and including `to`.
  void TickEverySecond(const base::Time& from, const base::Time& to) {
    for (base::Time t = from; t <= to; t = base::Add(t, 1s)) TickAt(t);
  }
  void WaitFade() { SchedulerPeer::WaitFade(*sched_); }

  // The events so far, oldest first, as "kind: msg".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : store_->Events(100000)) out.insert(out.begin(), e.kind + ": " + e.msg);
    return out;
  }

  TempDir dir_;
  std::unique_ptr<store::Store> store_;
  std::shared_ptr<ManualClock> clock_;
  FakeController* audio_ = nullptr;
  std::unique_ptr<Scheduler> sched_;

 private:
  bool gated_;
};

class GatedSchedulerTest : public SchedulerTest {
 protected:
  GatedSchedulerTest() : SchedulerTest(true) {}
};

// The fade's twenty steps from `from` to `to`, as recorded calls.
inline std::vector<std::string> FadeCalls(float from, float to) {
  std::vector<std::string> out;
  for (int i = 1; i <= 20; ++i) {
    float level = i == 20 ? to : from + ((to - from) * static_cast<float>(i)) / 20;
    out.push_back(fmt::format("SetVolume({})", level));
  }
  return out;
}

inline std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace testing
}  // namespace dormel::scheduler
