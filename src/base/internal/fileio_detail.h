#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

// Shared by fileio.cc and its platform files.
namespace dormel::base::detail {

// "<op> <path>: <reason>", the form of every file error.
Error OpError(std::string_view op, const std::string& path, const std::error_code& ec);

}  // namespace dormel::base::detail
