#include "audio/job_queue.h"

#include <algorithm>

#include "audio/controller.h"

namespace dormel::audio {

// A caller's submission, alive on its stack for as long as it waits in Run.
struct JobQueue::Offer {
  Job job;
  bool taken = false;
  std::optional<base::Result<void>> result;  // the result slot: filled once, never waited on
  std::condition_variable ready;
};

JobQueue::JobQueue(ThreadHooks hooks) : thread_([this, h = std::move(hooks)]() mutable { Loop(std::move(h)); }) {}

JobQueue::~JobQueue() {
  Close();
  if (thread_.joinable()) thread_.join();
}

base::Result<void> JobQueue::Run(Job job) {
  Offer offer;
  offer.job = std::move(job);
  std::unique_lock lock(mu_);
  if (closed_) return base::Fail(kClosedMessage);
  offers_.push_back(&offer);
  work_.notify_one();
  offer.ready.wait(lock, [&] { return offer.result.has_value() || (closed_ && !offer.taken); });
  if (!offer.result) {
    std::erase(offers_, &offer);
    return base::Fail(kClosedMessage);
  }
  return std::move(*offer.result);
}

void JobQueue::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  // Each offer's owner is blocked until it reacquires the lock, so every offer is still alive.
  for (Offer* o : offers_) o->ready.notify_one();
  work_.notify_one();
}

void JobQueue::Loop(ThreadHooks hooks) {
  if (hooks.enter) hooks.enter();
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return closed_ || !offers_.empty(); });
    if (closed_) break;
    Offer* offer = offers_.front();
    offers_.pop_front();
    offer->taken = true;
    lock.unlock();
    base::Result<void> result = offer->job();  // the owner waits for the result, so offer lives on
    lock.lock();
    offer->result = std::move(result);
    offer->ready.notify_one();
  }
  lock.unlock();
  if (hooks.leave) hooks.leave();
}

}  // namespace dormel::audio
