/*
 * Hands small lambdas to a JobQueue from one or more threads and checks where they run, what their
 * callers get back and what closing does to both. A Gate steers the timing: a job announces that
 * it has been taken, then holds the queue's thread until the test lets go, so the state at Close()
 * is known. Plain counters and vectors are shared with jobs where the queue's one-at-a-time order
 * makes that sound. In the last group a CallLimit lets a caller leave before its job is over, so
 * what those jobs touch is held by shared_ptr, not captured by reference.
 */
#include "audio/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/controller.h"

namespace dormel::audio {
namespace {

using namespace std::chrono_literals;

// A door that stays shut until opened once.
class Gate {
 public:
  // The flag stays set, so a Wait() that comes after Open() returns at once and the two sides may
  // arrive in either order.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    // The predicate covers both a spurious wake-up and an Open() that came before this wait.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A success gives false before error() is touched, and so does a failure with another text.
bool IsClosedError(const base::Result<void>& st) { return !st && st.error().message == kClosedMessage; }

TEST(JobQueue, RunsEveryJobOnOneThreadOfItsOwnBetweenTheHooks) {
  std::vector<std::string> seen;  // touched by the audio thread only until it has ended
  std::thread::id enter_id, leave_id;
  std::vector<std::thread::id> job_ids;
  {
    JobQueue q({.enter =
                    [&] {
                      enter_id = std::this_thread::get_id();
                      seen.push_back("enter");
                    },
                .leave =
                    [&] {
                      leave_id = std::this_thread::get_id();
                      seen.push_back("leave");
                    }});
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(q.Run([&] {
        job_ids.push_back(std::this_thread::get_id());
        seen.push_back("job");
        return base::Ok();
      }));
    }
  }
  // The queue was destroyed at the end of the block above, so its thread has run the leave hook
  // before the list is read here. Three jobs between two hooks make exactly five entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "job", "job", "job", "leave"}));
  EXPECT_NE(enter_id, std::this_thread::get_id());
  EXPECT_EQ(leave_id, enter_id);
  for (auto id : job_ids) EXPECT_EQ(id, enter_id);
}

TEST(JobQueue, HandsBackTheJobsResult) {
  JobQueue q;
  EXPECT_TRUE(q.Run([] { return base::Ok(); }));
  base::Result<void> failed = q.Run([]() -> base::Result<void> { return base::Fail("device gone"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "device gone");

  // Call<int> carries a value where Run carries only success or failure; a job's own error text
  // comes through either one unchanged.
  base::Result<int> value = q.Call<int>([]() -> base::Result<int> { return 42; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  base::Result<int> error = q.Call<int>([]() -> base::Result<int> { return base::Fail("no"); });
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message, "no");
}

TEST(JobQueue, CloseReturnsAtOnceAndTheTakenJobStillDeliversItsResult) {
  JobQueue q;
  Gate started, release;
  base::Result<void> result;
  std::thread caller([&] {
    result = q.Run([&]() -> base::Result<void> {
      started.Open();
      release.Wait();
      return base::Fail("the taken job's own result");
    });
  });
  // Once this returns, the job is running on the queue's thread, so Close() meets a job already
  // taken and not one still waiting.
  started.Wait();
  q.Close();  // must not wait for the running job
  // Only this ends the job. A Close() that waited for it would never let the test get here.
  release.Open();
  caller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the taken job's own result");
}

TEST(JobQueue, CloseWakesEveryWaitingSubmissionAndTheirJobsNeverRun) {
  JobQueue q;
  Gate started, release;
  std::atomic<int> waiting_jobs_run{0};
  base::Result<void> first;
  std::thread busy([&] {
    first = q.Run([&] {
      started.Open();
      release.Wait();
      return base::Ok();
    });
  });
  // The first job now holds the only thread, so none of the submissions below can be taken before
  // `release` opens.
  started.Wait();

  constexpr int kWaiters = 5;
  // Each waiter writes its own element and is joined before the results are read, so the vector
  // needs no lock.
  std::vector<base::Result<void>> results(kWaiters);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      results[i] = q.Run([&] {
        ++waiting_jobs_run;
        return base::Ok();
      });
    });
  }
  // A waiter that reaches Run only after Close() gets the same closed error, so a slow start does
  // not fail the test.
  std::this_thread::sleep_for(50ms);  // let them block in the hand-over
  q.Close();
  for (auto& t : waiters) t.join();  // they return while the first job still runs
  release.Open();
  busy.join();

  EXPECT_TRUE(first);
  for (const auto& r : results) EXPECT_TRUE(IsClosedError(r));
  EXPECT_EQ(waiting_jobs_run.load(), 0);
}

TEST(JobQueue, AfterTheLoopHasStoppedEveryRunFailsAndNothingRuns) {
  Gate stopped;
  // The gate is opened by the leave hook, so passing it means the loop has ended, not just that it
  // was told to. It is declared before the queue because the hook refers to it.
  JobQueue q({.leave = [&] { stopped.Open(); }});
  q.Close();
  q.Close();  // harmless
  stopped.Wait();
  bool ran = false;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(IsClosedError(q.Run([&] {
      ran = true;
      return base::Ok();
    })));
  }
  base::Result<int> value = q.Call<int>([&]() -> base::Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, kClosedMessage);
  EXPECT_FALSE(ran);
}

TEST(JobQueue, ConcurrentCallersRunStrictlyOneAtATime) {
  constexpr int kCallers = 8, kJobs = 100;
  int counter = 0;  // no lock: jobs never overlap
  std::atomic<int> in_flight{0}, overlaps{0}, failures{0};
  {
    JobQueue q;
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.emplace_back([&] {
        for (int j = 0; j < kJobs; ++j) {
          auto st = q.Run([&] {
            // fetch_add returns the count from before the addition; anything but 0 means another
            // job was inside at the same moment.
            if (in_flight.fetch_add(1) != 0) ++overlaps;
            ++counter;
            in_flight.fetch_sub(1);
            return base::Ok();
          });
          if (!st) ++failures;
        }
      });
    }
    for (auto& t : callers) t.join();
  }
  // 8 callers with 100 jobs each make 800; two overlapping increments of the plain int could lose
  // one.
  EXPECT_EQ(counter, kCallers * kJobs);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

TEST(JobQueue, CloseRacingWithSubmittersLosesNoResultAndRunsNothingLate) {
  constexpr int kCallers = 6;
  std::atomic<int> ran{0}, late{0};
  bool left = false;  // audio thread only
  std::vector<int> ok(kCallers, 0);
  std::vector<char> ended_closed(kCallers, 0);  // not vector<bool>: written from several threads
  // Declared after `left`, so the flag still exists when the hook sets it.
  JobQueue q({.leave = [&] { left = true; }});
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      // A caller stops only at its first refusal, so every one of them runs into the close.
      for (;;) {
        auto st = q.Run([&] {
          if (left) ++late;
          ++ran;
          return base::Ok();
        });
        if (!st) {
          ended_closed[c] = IsClosedError(st);
          return;
        }
        ++ok[c];
      }
    });
  }
  while (ran.load() < 200) std::this_thread::yield();
  // At least 200 jobs have run by now and the callers are still submitting, so the close lands in
  // the middle of the traffic.
  q.Close();
  for (auto& t : callers) t.join();

  int delivered = 0;
  for (int c = 0; c < kCallers; ++c) {
    delivered += ok[c];
    EXPECT_TRUE(ended_closed[c]) << "caller " << c;
  }
  EXPECT_EQ(delivered, ran.load());  // every job that ran reported to its caller, no other
  EXPECT_EQ(late.load(), 0);
  EXPECT_TRUE(IsClosedError(q.Run([&] {
    ++ran;
    return base::Ok();
  })));
  EXPECT_EQ(delivered, ran.load());
}

}  // namespace
}  // namespace dormel::audio

namespace dormel::audio {
namespace {

using namespace std::chrono_literals;

// Built from the limit and the name given to CallLimit; the limit is the one in force when the
// call gives up, as the SetLimit test shows.
constexpr const char* kNoAnswer = "the sound system gave no answer within 100ms";

// The reference stays good while the job runs, because the job's lambda holds its own copy of the
// pointer.
base::Result<void> Blocked(const std::shared_ptr<std::atomic<bool>>& release) {
  while (!release->load()) std::this_thread::sleep_for(1ms);
  return base::Ok();
}

// A job held up in the sound system costs its caller the limit, the calls after it nothing,
// and the queue works again once the job is over.
TEST(JobQueueLimit, AHeldUpJobCostsOneWaitAndTheQueueRecovers) {
  JobQueue q({}, CallLimit{100ms, "the sound system"});
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  base::Result<void> first = q.Run([release] { return Blocked(release); });
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, kNoAnswer);
  EXPECT_GE(waited, 100ms);

  auto ran = std::make_shared<std::atomic<bool>>(false);
  // The thread is still inside the first job, so this call gets the same error although its own
  // job blocks on nothing.
  base::Result<void> next = q.Run([ran] {
    ran->store(true);
    return base::Ok();
  });
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, kNoAnswer);

  release->store(true);
  base::Result<void> later;
  // The held job notices `release` only at its next poll, so the first tries may still fail; 200
  // tries with 5 ms between them allow it at least a second.
  for (int i = 0; i < 200; ++i) {
    later = q.Run([ran] {
      ran->store(true);
      return base::Ok();
    });
    if (later) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(later);
  EXPECT_TRUE(ran->load());
}

// The end of a session shortens the wait of a call that is already waiting.
TEST(JobQueueLimit, ANewLimitReachesTheCallAlreadyWaiting) {
  JobQueue q({}, CallLimit{60s, "the sound system"});
  auto release = std::make_shared<std::atomic<bool>>(false);
  base::Result<void> result;
  std::thread caller([&] { result = q.Run([release] { return Blocked(release); }); });
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  q.SetLimit(100ms);
  caller.join();
  // Ten seconds lies far from both limits: the old one of 60 s would overrun it, the new one of
  // 100 ms leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kNoAnswer);
  release->store(true);
}

// A queue whose thread is held up goes away at once; the job ends later on its own.
TEST(JobQueueLimit, DestroyingTheQueueDoesNotWaitForAHeldUpJob) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto left = std::make_shared<std::atomic<bool>>(false);
  {
    JobQueue q({.leave = [left] { left->store(true); }}, CallLimit{100ms, "the sound system"});
    EXPECT_FALSE(q.Run([release, finished] {
      auto st = Blocked(release);
      finished->store(true);
      return st;
    }));
  }
  // `release` is still false, so the job cannot have ended: the destructor came back while it was
  // running.
  EXPECT_FALSE(finished->load());
  release->store(true);
  // The leave hook runs after the job on the same thread, so once `left` is set `finished` must be
  // too. The loop gives up after about two seconds.
  for (int i = 0; i < 400 && !left->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished->load());
  EXPECT_TRUE(left->load());
}

}  // namespace
}  // namespace dormel::audio
