#include "scheduler/internal/ticker.h"

#include <algorithm>

namespace dormel::scheduler {

void RunTicker(Clock& clock, std::stop_token stop, base::Nanos period, const std::function<void()>& onTick) {
  const base::Nanos start = clock.Boot();
  int64_t k = 1;  // index of the deadline to deliver next
  while (!stop.stop_requested()) {
    base::Nanos wait = start + k * period - clock.Boot();
    if (wait > base::Nanos::zero() && !clock.Sleep(wait, stop)) return;
    if (stop.stop_requested()) return;
    onTick();
    int64_t due = (clock.Boot() - start) / period;  // the newest deadline already passed
    k = std::max(k + 1, due);
  }
}

}  // namespace dormel::scheduler
