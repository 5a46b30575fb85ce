#include "ingest/ingest.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/format.h"
#include "ingest/internal/csv.h"
#include "ingest/internal/rows.h"
#include "ingest/internal/text.h"
#include "ingest/internal/xlsx.h"

namespace dormel::ingest {

base::Result<timings::MonthTable> ParseUpload(std::string_view fileName, std::string_view regionId,
                                              std::string_view content) {
  std::string lowered = base::LowerASCII(fileName);
  if (lowered.ends_with(".csv")) return ParseRows(ReadCsv(content), fileName, regionId, content);
  if (lowered.ends_with(".xlsx")) {
    auto records = ReadXlsx(content);
    if (!records) {
      // However deep in the workbook it failed: one code, with the reader's words as its value.
      base::Error e = std::move(records.error());
      e.code = "badWorkbook";
      e.values = {e.message};
      return std::unexpected(std::move(e));
    }
    return ParseRows(*records, fileName, regionId, content);
  }
  if (lowered.ends_with(".pdf")) {
    return base::Fail(base::Coded("pdfFile",
                                  "PDF tables vary too much to parse reliably — export or convert the official PDF to "
                                  "CSV or Excel first, so every value can be verified"));
  }
  return base::Fail(base::Coded("fileType", "unsupported file type {} (use .csv or .xlsx)", base::Quote(fileName)));
}

}  // namespace dormel::ingest
