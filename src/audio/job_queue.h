#pragma once

// The audio thread that each controller owns: every call into the sound system runs there, one at
// a time, while its caller waits for the result.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/error.h"

namespace dormel::audio {

// One piece of work for the audio thread; returns its error, if any.
using Job = std::function<base::Result<void>()>;

// Run on the audio thread itself: `enter` before the first job, `leave` after the loop has
// stopped (the place to set up and tear down per-thread state).
struct ThreadHooks {
  std::function<void()> enter{};
  std::function<void()> leave{};
};

// One dedicated thread that runs jobs strictly one after another. A submission is handed over
// without a buffer: Run returns only after the thread has taken the job and the job has
// finished. Close raises a one-shot signal that wakes every waiting caller; from then on, jobs
// that the thread has not taken fail with "audio controller closed" and never run, while a job
// already taken runs to its end and its caller gets its result.
class JobQueue {
 public:
  // Starts the audio thread and returns at once.
  explicit JobQueue(ThreadHooks hooks = {});
  // Closes the queue and waits for the thread to end.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Submits one job and waits, with no time limit, for its result.
  base::Result<void> Run(Job job);

  // Runs `body` on the audio thread and hands its value back.
  template <class T>
  base::Result<T> Call(const std::function<base::Result<T>()>& body) {
    std::optional<T> value;
    DORMEL_TRY(Run([&]() -> base::Result<void> {
      value.emplace(DORMEL_TRY(body()));
      return {};
    }));
    return std::move(*value);
  }

  // Raises the closed signal and returns at once. Safe to call more than once, from any thread.
  void Close();

 private:
  struct Offer;
  void Loop(ThreadHooks hooks);

  std::mutex mu_;
  std::condition_variable work_;  // the thread waits here for an offer or the signal
  std::deque<Offer*> offers_;     // callers blocked in Run, in the order they came
  bool closed_ = false;
  std::thread thread_;  // last, so that it starts after everything above exists
};

}  // namespace dormel::audio
