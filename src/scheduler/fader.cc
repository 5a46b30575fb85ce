#include "scheduler/internal/fader.h"

#include <utility>

namespace dormel::scheduler {

Fader::~Fader() { Stop(); }

void Fader::Start(Body body) {
  std::lock_guard lock(mu_);
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
  finished_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  task_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    if (body(stop)) finished_.store(true, std::memory_order_release);
    running_.store(false, std::memory_order_release);
  });
}

void Fader::Stop() {
  std::lock_guard lock(mu_);
  if (!task_.joinable()) return;
  task_.request_stop();
  task_.join();
  task_ = std::jthread();
}

void Fader::Wait() {
  std::lock_guard lock(mu_);
  if (task_.joinable()) task_.join();
  task_ = std::jthread();
}

}  // namespace dormel::scheduler
