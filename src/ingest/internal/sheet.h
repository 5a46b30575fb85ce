#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "ingest/internal/numfmt.h"
#include "ingest/internal/records.h"
#include "ingest/internal/xml.h"

namespace dormel::ingest {

// Bounds on what one sheet may hold once read: shared strings can repeat a long text in every
// cell, and one far-off cell reference pads its row with empty cells.
inline constexpr size_t kMaxSheetCells = 4 << 20;
inline constexpr size_t kMaxSheetTextBytes = 64 << 20;
inline constexpr int64_t kMaxSheetRows = 1048576;
inline constexpr int64_t kMaxSheetColumns = 16384;

// What the cells of a worksheet need from the rest of the workbook.
struct SheetContext {
  std::vector<std::string> sharedStrings;
  std::vector<NumberShape> cellFormats;  // by the cells' style index
  bool date1904 = false;
};

// The text of a string item (<si>, <is>): its plain text or its rich-text runs joined, without
// phonetic guides.
std::string StringItemText(const XmlNode* item);

// The rows of a worksheet as the workbook shows them. Missing rows read as empty records; the
// empty cells at the end of a row are left out.
base::Result<Records> ReadSheet(const XmlNode* worksheet, const SheetContext& context);

}  // namespace dormel::ingest
