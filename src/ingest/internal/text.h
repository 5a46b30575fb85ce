#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dormel::ingest {

// Unicode white space: the ASCII blanks and controls \t \n \v \f \r, U+0085, U+00A0 and the
// separators of category Z.
bool IsSpace(char32_t r);

// The length in bytes of the white space at the start of `s`.
size_t LeadingSpace(std::string_view s);

// `s` without the white space at either end.
std::string_view TrimSpace(std::string_view s);

// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<int64_t> ParseInteger(std::string_view s);

}  // namespace dormel::ingest
