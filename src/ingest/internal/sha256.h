#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dormel::ingest {

// The SHA-256 digest of `data` in lower-case hexadecimal, computed by the platform's crypto
// library (OpenSSL on Linux, CNG on Windows).
base::Result<std::string> Sha256Hex(std::string_view data);

}  // namespace dormel::ingest
