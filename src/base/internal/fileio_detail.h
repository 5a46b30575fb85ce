#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

// Shared by fileio.cc and its platform files.
namespace dormel::base {

// "<op> <path>: <reason>", the form of every file error.
Error OpError(std::string_view op, const std::string& path, const std::error_code& ec);
// "read <path>: larger than <maxBytes>", for a file refused for its size.
Error TooLarge(const std::string& path, uint64_t maxBytes);

}  // namespace dormel::base
