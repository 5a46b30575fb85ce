#pragma once

#include <memory>
#include <stop_token>

#include "base/time.h"

namespace dormel::scheduler {

// The scheduler's sense of time: the local wall clock, an elapsed-time clock that keeps
// counting while the machine sleeps, and an interruptible sleep on the latter.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual base::Time Now() = 0;
  virtual base::Nanos Boot() = 0;
  // Sleeps for `span`; false when `stop` was raised before the span was over.
  virtual bool Sleep(base::Nanos span, std::stop_token stop) = 0;
};

// The machine's clocks.
std::shared_ptr<Clock> SystemClock();

}  // namespace dormel::scheduler
