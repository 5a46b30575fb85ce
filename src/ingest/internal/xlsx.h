#pragma once

#include <string_view>

#include "base/error.h"
#include "ingest/internal/records.h"

namespace dormel::ingest {

// The rows of the first sheet, in workbook order, of an XLSX workbook held in memory, each a
// list of the cells' texts as the workbook shows them.
base::Result<Records> ReadXlsx(std::string_view content);

}  // namespace dormel::ingest
