#include "scheduler/internal/tasks.h"

#include <utility>

namespace dormel::scheduler {

void TaskGroup::Spawn(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  std::erase_if(tasks_, [](Task& t) {
    if (!t.done->load(std::memory_order_acquire)) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true, std::memory_order_release);
                        }),
                        done});
}

void TaskGroup::Wait() {
  std::vector<Task> all;
  {
    std::lock_guard lock(mu_);
    all.swap(tasks_);
  }
  for (auto& t : all) t.thread.join();
}

}  // namespace dormel::scheduler
