#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ingest/internal/records.h"
#include "timings/model.h"

namespace dormel::ingest {

// Header texts (trimmed and lowered) to canonical column names.
extern const std::map<std::string, std::string, std::less<>> kHeaderAliases;

// The first required column (date, then the five prayers) that a header row lacks; nothing when
// it has them all.
std::optional<std::string_view> MissingRequiredColumn(Records::Record header);

// Turns the records of an upload (a header, then one record per day) into a month table.
base::Result<timings::MonthTable> ParseRows(const Records& records, std::string_view fileName,
                                            std::string_view regionId, std::string_view content);

}  // namespace dormel::ingest
