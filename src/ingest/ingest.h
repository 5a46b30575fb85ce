#pragma once

// The ingest module: uploaded month timetables, CSV or XLSX, read into validated month tables.
// Its readers (CSV, ZIP, XML, XLSX sheets, number formats) and the row parser are in internal/.

#include <string_view>

#include "base/error.h"
#include "timings/model.h"

namespace dormel::ingest {

// Turns an uploaded CSV or XLSX month timetable into a validated month table, or refuses it with
// a message naming the row and column at fault.
base::Result<timings::MonthTable> ParseUpload(std::string_view fileName, std::string_view regionId,
                                              std::string_view content);

}  // namespace dormel::ingest
