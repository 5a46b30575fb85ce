#pragma once

// The process environment, read the same way on every platform.

#include <string>

namespace dormel::base {

// An environment variable as UTF-8 text; empty when it is not set.
std::string EnvironmentVariable(const char* name);

}  // namespace dormel::base
