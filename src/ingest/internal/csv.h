#pragma once

#include <string_view>

#include "ingest/internal/records.h"

namespace dormel::ingest {

// Reads comma-separated records: any number of fields per record, the white space at the start
// of each field dropped, strict double-quote quoting (quoted fields may hold commas, doubled
// quotes and line breaks), LF or CR LF line ends, empty lines skipped. Any syntax error yields no
// records at all.
Records ReadCsv(std::string_view content);

}  // namespace dormel::ingest
