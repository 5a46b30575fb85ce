#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace dormel::scheduler {

// Runs at most one fade task at a time. Starting a fade, or stopping, first stops the running
// one and waits for it to leave its current step, so two fades never interleave and a stopped
// fade's completion never runs after its stopper has gone on.
class Fader {
 public:
  // Returns true when it ran to its end, false when it was stopped on the way.
  using Body = std::function<bool(std::stop_token)>;

  ~Fader();

  // Starts `body` in a task of its own.
  void Start(Body body);
  // Stops the running fade and waits for it.
  void Stop();
  // Waits for the running fade to end by itself.
  void Wait();
  // The last fade started has run to its end (completion included) without being stopped.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // No fade is running: the last one has ended, by itself or stopped, completion included.
  bool Idle() const { return !running_.load(std::memory_order_acquire); }

 private:
  std::mutex mu_;  // guards task_; taken by starters, never by the task
  std::jthread task_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> running_{false};
};

}  // namespace dormel::scheduler
