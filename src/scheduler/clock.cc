#include "scheduler/clock.h"

#include <condition_variable>
#include <mutex>

namespace dormel::scheduler {

namespace {

class WallAndBootClock final : public Clock {
 public:
  base::Time Now() override { return base::Now(); }
  base::Nanos Boot() override { return base::BootClockNow(); }
  bool Sleep(base::Nanos span, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, span, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() { return std::make_shared<WallAndBootClock>(); }

}  // namespace dormel::scheduler
