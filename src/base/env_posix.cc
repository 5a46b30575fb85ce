#ifdef _WIN32
#error "POSIX only; Windows builds env_windows.cc"
#endif

#include <cstdlib>

#include "base/env.h"

namespace dormel::base {

std::string EnvironmentVariable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace dormel::base
