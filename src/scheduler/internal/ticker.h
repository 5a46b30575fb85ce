#pragma once

#include <functional>
#include <stop_token>

#include "base/time.h"
#include "scheduler/clock.h"

namespace dormel::scheduler {

// Calls `onTick` once every `period` on the clock's elapsed-time scale until `stop` is raised;
// the first call comes one period after the start. Deadlines that pass while a call runs are
// not queued: the first of them is delivered at once when the call returns, the rest are dropped.
void RunTicker(Clock& clock, std::stop_token stop, base::Nanos period, const std::function<void()>& onTick);

}  // namespace dormel::scheduler
