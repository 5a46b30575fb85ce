#pragma once

// The ingest module: uploaded month timetables, CSV or XLSX, read into validated month tables.
// Its readers (CSV, ZIP, XML, XLSX sheets, number formats) and the row parser are in internal/.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "timings/model.h"

namespace dormel::ingest {

// Turns an uploaded CSV or XLSX month timetable into a validated month table, or refuses it with
// a message naming the row and column at fault.
base::Result<timings::MonthTable> ParseUpload(std::string_view fileName, std::string_view regionId,
                                              std::string_view content);

// What the user can do about a refused upload: a stable code that the dashboard words in its
// language, and the values its words need.
struct Hint {
  std::string code;
  std::vector<std::string> values;
};

// The file is no table at all (a PDF or other document under a table's name); no values.
inline constexpr std::string_view kNotATableHint = "notATable";
// The column headers stand below one or more title rows; value: the row that holds them.
inline constexpr std::string_view kTitleRowHint = "titleRowAboveHeader";
// The header row lacks a required column; value: the first column missing.
inline constexpr std::string_view kMissingColumnHint = "missingColumn";

// What to do about a file that ParseUpload refused, for the refusals that a hint helps with:
// a file that is no table, a title row above the headers, a missing column. Nothing otherwise.
std::optional<Hint> RefusalHint(std::string_view fileName, std::string_view content);

// The header cell that marks a sample table (its text, lowered); ParseUpload refuses such files.
inline constexpr std::string_view kSampleMark = "sample: calculated by dormel — not official";

// A month table written as a CSV file that ParseUpload reads back, marked as a sample in its
// header and on every row so that it is never filed as an official table.
std::string SampleCsv(const timings::MonthTable& table);

}  // namespace dormel::ingest
