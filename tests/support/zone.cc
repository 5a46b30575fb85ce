#include "support/zone.h"

#include <cstdlib>
#include <ctime>

namespace dormel::testing {

namespace {

#ifndef _WIN32
void SetZone(const char* tz) {
  if (tz) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace

void UseDubaiZone() {
#ifndef _WIN32
  SetZone("Asia/Dubai");
#endif
}

#ifndef _WIN32
ZoneGuard::ZoneGuard(const char* tz) {
  if (const char* before = getenv("TZ")) saved_ = before;
  SetZone(tz);
}

ZoneGuard::~ZoneGuard() { SetZone(saved_ ? saved_->c_str() : nullptr); }
#endif

}  // namespace dormel::testing
