#pragma once

// The audio thread that each controller owns: every call into the sound system runs there, one at
// a time, while its caller waits for the result, for no longer than the queue's limit.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"

namespace dormel::audio {

// One piece of work for the audio thread; returns its error, if any. It must own what it uses:
// a caller that gives up waiting leaves it behind.
using Job = std::function<base::Result<void>()>;

// Run on the audio thread itself: `enter` before the first job, `leave` after the loop has
// stopped (the place to set up and tear down per-thread state). They must not refer to the
// queue's owner: a thread held up in a job outlives it.
struct ThreadHooks {
  std::function<void()> enter{};
  std::function<void()> leave{};
};

// How long a caller waits for one job. Zero waits as long as the job takes (for a sound system
// whose calls have limits of their own). `system` names the sound system in the error.
struct CallLimit {
  std::chrono::milliseconds wait{0};
  std::string system{};
};

// One dedicated thread that runs jobs strictly one after another. A submission is handed over
// without a buffer: Run returns once the thread has taken the job and the job has finished, or
// once the limit has passed. A job that outlives its limit is left to finish on its own, and
// until it has, every submission fails at once with the same error, so that a hung sound system
// costs one wait rather than one per call. Close raises a one-shot signal that wakes every
// waiting caller; from then on, jobs that the thread has not taken fail with "audio controller
// closed" and never run, while a job already taken runs to its end.
class JobQueue {
 public:
  // Starts the audio thread and returns at once.
  explicit JobQueue(ThreadHooks hooks = {}, CallLimit limit = {});
  // Closes the queue and waits for the thread to end, unless it is held up in a job past its
  // limit: that thread is let go, to end when the job does.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Submits one job and waits for its result.
  base::Result<void> Run(Job job);

  // Runs `body` on the audio thread and hands its value back.
  template <class T>
  base::Result<T> Call(std::function<base::Result<T>()> body) {
    auto value = std::make_shared<std::optional<T>>();
    DORMEL_TRY(Run([value, body = std::move(body)]() -> base::Result<void> {
      value->emplace(DORMEL_TRY(body()));
      return {};
    }));
    return std::move(**value);
  }

  // A new wait for every call from now on, those already waiting included. Zero: no limit.
  void SetLimit(std::chrono::milliseconds wait);

  // Raises the closed signal and returns at once. Safe to call more than once, from any thread.
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
  std::thread thread_;
};

}  // namespace dormel::audio
