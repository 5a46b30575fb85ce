#include "audio/job_queue.h"

#include <algorithm>

#include "audio/controller.h"
#include "base/format.h"

namespace dormel::audio {

namespace {

// A caller's submission. Shared between the caller and the thread: a caller that stops waiting
// leaves it to the thread.
struct Offer {
  Job job;
  bool taken = false;
  std::optional<base::Result<void>> result;  // filled once by the thread
  std::condition_variable ready;
};

}  // namespace

// What the thread and the callers share; the thread holds it too, so that it can outlive the
// queue.
struct JobQueue::Shared {
  std::mutex mu;
  std::condition_variable work;  // the thread waits here for an offer or the signal
  std::deque<std::shared_ptr<Offer>> offers;
  std::shared_ptr<Offer> running;  // the job the thread is in, if any
  bool overdue = false;            // a caller gave up on the running job
  bool closed = false;
  std::chrono::milliseconds wait;
  std::string system;

  base::Result<void> TooLate() const {
    return base::Fail(system + " gave no answer within " + base::FormatSpan(base::Nanos(wait)));
  }
  void Loop(const ThreadHooks& hooks);
};

JobQueue::JobQueue(ThreadHooks hooks, CallLimit limit) : s_(std::make_shared<Shared>()) {
  s_->wait = limit.wait;
  s_->system = limit.system.empty() ? "the audio system" : std::move(limit.system);
  thread_ = std::thread([s = s_, h = std::move(hooks)] { s->Loop(h); });
}

JobQueue::~JobQueue() {
  Close();
  bool heldUp = false;
  {
    std::lock_guard lock(s_->mu);
    heldUp = s_->overdue;
  }
  if (heldUp) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

base::Result<void> JobQueue::Run(Job job) {
  auto offer = std::make_shared<Offer>();
  offer->job = std::move(job);
  Shared& s = *s_;
  std::unique_lock lock(s.mu);
  if (s.closed) return base::Fail(kClosedMessage);
  if (s.overdue) return s.TooLate();
  s.offers.push_back(offer);
  s.work.notify_one();
  const auto start = std::chrono::steady_clock::now();
  auto settled = [&] { return offer->result.has_value() || (s.closed && !offer->taken); };
  // The limit may change while we wait; SetLimit wakes every caller to look again.
  while (!settled()) {
    if (s.wait.count() == 0) {
      offer->ready.wait(lock);
    } else if (offer->ready.wait_until(lock, start + s.wait) == std::cv_status::timeout &&
               std::chrono::steady_clock::now() >= start + s.wait && !settled()) {
      if (offer->taken) {
        s.overdue = true;
      } else {
        std::erase(s.offers, offer);
      }
      return s.TooLate();
    }
  }
  if (!offer->result) {
    std::erase(s.offers, offer);
    return base::Fail(kClosedMessage);
  }
  return std::move(*offer->result);
}

void JobQueue::SetLimit(std::chrono::milliseconds wait) {
  std::lock_guard lock(s_->mu);
  s_->wait = wait;
  for (auto& o : s_->offers) o->ready.notify_one();
  if (s_->running) s_->running->ready.notify_one();
}

void JobQueue::Close() {
  std::lock_guard lock(s_->mu);
  if (s_->closed) return;
  s_->closed = true;
  for (auto& o : s_->offers) o->ready.notify_one();
  s_->work.notify_one();
}

void JobQueue::Shared::Loop(const ThreadHooks& hooks) {
  if (hooks.enter) hooks.enter();
  std::unique_lock lock(mu);
  for (;;) {
    work.wait(lock, [&] { return closed || !offers.empty(); });
    if (closed) break;
    running = offers.front();
    offers.pop_front();
    running->taken = true;
    lock.unlock();
    base::Result<void> result = running->job();
    lock.lock();
    running->result = std::move(result);
    running->ready.notify_one();
    running.reset();
    overdue = false;
  }
  lock.unlock();
  if (hooks.leave) hooks.leave();
}

}  // namespace dormel::audio
