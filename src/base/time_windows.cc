#ifndef _WIN32
#error "Windows only; Linux builds time_linux.cc"
#endif

#include <windows.h>

#include "base/time.h"

namespace dormel::base {

using namespace std::chrono;

int32_t LocalOffsetAt(Instant utc) {
  int64_t secs = floor<seconds>(utc).time_since_epoch().count();
  // FILETIME counts 100 ns steps since 1601-01-01.
  constexpr int64_t kEpochDelta = 11644473600LL;
  ULARGE_INTEGER u;
  u.QuadPart = static_cast<ULONGLONG>((secs + kEpochDelta) * 10'000'000LL);
  FILETIME ft{u.LowPart, u.HighPart};
  SYSTEMTIME stUtc, stLocal;
  if (!FileTimeToSystemTime(&ft, &stUtc) || !SystemTimeToTzSpecificLocalTime(nullptr, &stUtc, &stLocal)) {
    return 0;
  }
  FILETIME localFt;
  if (!SystemTimeToFileTime(&stLocal, &localFt)) return 0;
  ULARGE_INTEGER l{{localFt.dwLowDateTime, localFt.dwHighDateTime}};
  int64_t diff = static_cast<int64_t>(l.QuadPart) - static_cast<int64_t>(u.QuadPart);
  return static_cast<int32_t>(diff / 10'000'000LL);
}

Nanos BootClockNow() { return milliseconds{static_cast<int64_t>(GetTickCount64())}; }

}  // namespace dormel::base
