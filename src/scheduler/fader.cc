#include "scheduler/fader.h"

#include <utility>

namespace dormel::scheduler {

Fader::~Fader() { Stop(); }

void Fader::Start(Body body, float target) {
  std::lock_guard lock(mu_);
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
  finished_.store(false, std::memory_order_release);
  target_ = target;
  task_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    if (body(stop)) finished_.store(true, std::memory_order_release);
  });
}

std::optional<float> Fader::Stop() {
  std::lock_guard lock(mu_);
  if (!task_.joinable()) return std::nullopt;
  task_.request_stop();
  task_.join();
  task_ = std::jthread();
  if (Finished()) return std::nullopt;
  return target_;
}

void Fader::Wait() {
  std::lock_guard lock(mu_);
  if (task_.joinable()) task_.join();
  task_ = std::jthread();
}

}  // namespace dormel::scheduler
