#ifndef __linux__
#error "Linux only; Windows builds time_windows.cc"
#endif

#include <time.h>

#include "base/time.h"

namespace dormel::base {

using namespace std::chrono;

int32_t LocalOffsetAt(Instant utc) {
  time_t tt = static_cast<time_t>(floor<seconds>(utc).time_since_epoch().count());
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

Nanos BootClockNow() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return seconds{ts.tv_sec} + Nanos{ts.tv_nsec};
}

}  // namespace dormel::base
