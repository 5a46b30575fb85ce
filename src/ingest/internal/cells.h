#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dormel::ingest {

struct Date {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
};

// A date cell in YYYY-MM-DD, DD/MM/YYYY or DD-MM-YYYY form, years 2000 to 2200. The day is not
// compared with the length of the month.
base::Result<Date> ParseDate(std::string_view cell);

// A time cell in 24-hour H:MM form (seconds, if any, are ignored): minutes after midnight.
base::Result<int64_t> ParseTime(std::string_view cell);

// The integer in parts[index] without its surrounding white space; 0 when the index is out of
// range or the part is not an integer.
int64_t Atoi(const std::vector<std::string_view>& parts, size_t index);

// `s` cut at every `sep`; an empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view s, char sep);

}  // namespace dormel::ingest
