/*
 * Walks the XML of a worksheet and appends its rows to a Records. ReadSheet puts each cell's text
 * at its column in a row list that it reuses, CellText works out that text from the cell's type,
 * style and shared strings, and AddRow copies the finished row. Row numbers must rise, and gaps
 * are filled, so record i is sheet row i + 1. The size limits are tested before the text or row
 * concerned is stored.
 */
#include "ingest/internal/sheet.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "base/ascii.h"
#include "base/format.h"
#include "ingest/internal/text.h"

namespace dormel::ingest {

namespace {

std::optional<int64_t> ParseIndex(std::string_view s) {
  std::optional<int64_t> v = ParseInteger(s);
  return v && *v >= 0 ? v : std::nullopt;
}

// The 1-based column of a cell reference such as "AB12".
std::optional<int64_t> ColumnOf(std::string_view ref) {
  // Letters count in base 26 without a zero: AB is 1 * 26 + 2 = 28, and XFD is 16384, the last
  // column allowed. A fourth letter is left for the row part and fails there as a number.
  int64_t col = 0;
  size_t i = 0;
  for (; i < ref.size() && i < 3; ++i) {
    char c = base::LowerASCII(ref[i]);
    if (c < 'a' || c > 'z') break;
    col = col * 26 + (c - 'a' + 1);
  }
  if (i == 0 || col > kMaxSheetColumns || !ParseIndex(ref.substr(i))) return std::nullopt;
  return col;
}

// An ISO 8601 date-time cell ("2025-03-01T05:28:00") shown like a serial number in `shape`.
std::string ShowIsoDate(const std::string& v, NumberShape shape) {
  // Without a T the clock stays empty, and the shapes that need one show the whole value.
  size_t t = v.find('T');
  std::string date = v.substr(0, std::min<size_t>(t, 10));
  std::string clock = t == std::string::npos ? "" : v.substr(t + 1, 5);
  switch (shape) {
    case NumberShape::Date: return date;
    case NumberShape::Time:
    case NumberShape::Elapsed: return clock.empty() ? v : clock;
    case NumberShape::DateTime: return clock.empty() ? v : date + " " + clock;
    default: return v;
  }
}

base::Result<std::string> CellText(const XmlNode* c, const SheetContext& ctx) {
  std::string_view type = Attr(c, "t");
  if (type == "inlineStr") {
    const XmlNode* is = Child(c, "is");
    return is ? StringItemText(is) : std::string();
  }
  const XmlNode* v = Child(c, "v");
  std::string value = v ? Text(v) : std::string();
  if (type == "s") {
    if (!v) return value;
    auto index = ParseIndex(value);
    // The index comes from the file, so it is checked before it is used on the list.
    if (!index || static_cast<size_t>(*index) >= ctx.sharedStrings.size()) {
      return base::Fail(fmt::format("shared string {} does not exist", base::Quote(value)));
    }
    return ctx.sharedStrings[*index];
  }
  if (type == "b") return value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
  // An empty value returns here and so does not reach the number parser.
  if (type == "str" || type == "e" || value.empty()) return value;

  NumberShape shape = NumberShape::Plain;
  // A missing, malformed or out-of-range style index leaves the shape Plain.
  if (auto style = ParseIndex(Attr(c, "s")); style && static_cast<size_t>(*style) < ctx.cellFormats.size()) {
    shape = ctx.cellFormats[*style];
  }
  if (type == "d") return ShowIsoDate(value, shape);
  double number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value must be a finite number. Something like 12abc stops the parser early and is
  // shown as written.
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
    return value;
  }
  return ShowNumber(number, shape, ctx.date1904);
}

// Adds one row's cells to `out`, leaving out the empty cells at its end.
base::Result<void> AddRow(std::vector<std::string>& cells, Records& out) {
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  // Counted after the trim, so empty cells at the end of the row do not use up the limit.
  if (out.CellCount() + cells.size() > kMaxSheetCells) {
    return base::Fail(fmt::format("sheet holds more than {} cells", kMaxSheetCells));
  }
  for (const auto& cell : cells) {
    out.Append(cell);
    out.EndCell();
  }
  out.EndRecord();
  return base::Ok();
}

}  // namespace

std::string StringItemText(const XmlNode* item) {
  std::string out;
  for (const XmlNode* n = item->first_node(); n; n = n->next_sibling()) {
    // Looks at direct children alone: the text of a phonetic guide sits inside an element of its
    // own, which matches neither name below.
    if (n->type() != rapidxml::node_element) continue;
    std::string_view name = LocalName({n->name(), n->name_size()});
    if (name == "t") {
      out += Text(n);
    } else if (name == "r") {
      for (const XmlNode* t = Child(n, "t"); t; t = NextSame(t)) out += Text(t);
    }
  }
  return out;
}

base::Result<Records> ReadSheet(const XmlNode* worksheet, const SheetContext& ctx) {
  if (!worksheet || LocalName({worksheet->name(), worksheet->name_size()}) != "worksheet") {
    return base::Fail("not a worksheet");
  }
  Records out;
  const XmlNode* data = Child(worksheet, "sheetData");
  // A worksheet without row data is an empty table, not an error.
  if (!data) return out;
  int64_t lastRow = 0;
  std::vector<std::string> cells;
  for (const XmlNode* row = Child(data, "row"); row; row = NextSame(row)) {
    // A row without a number follows the one before it; cells without a reference are treated
    // likewise below.
    std::optional<int64_t> number = HasAttr(row, "r") ? ParseIndex(Attr(row, "r")) : lastRow + 1;
    if (!number || *number < 1 || *number > kMaxSheetRows) {
      return base::Fail(fmt::format("invalid row number {}", base::Quote(Attr(row, "r"))));
    }
    // Records can only be appended, so a repeated or earlier row has no place to go.
    if (*number <= lastRow) return base::Fail(fmt::format("row {} is out of order", *number));
    // From row 1 to row 4 this adds two empty records, for rows 2 and 3.
    for (; lastRow + 1 < *number; ++lastRow) out.EndRecord();
    lastRow = *number;

    cells.clear();
    size_t rowBytes = 0;
    int64_t lastCol = 0;
    for (const XmlNode* c = Child(row, "c"); c; c = NextSame(c)) {
      std::optional<int64_t> col = HasAttr(c, "r") ? ColumnOf(Attr(c, "r")) : lastCol + 1;
      if (!col || *col > kMaxSheetColumns) {
        return base::Fail(fmt::format("invalid cell reference {}", base::Quote(Attr(c, "r"))));
      }
      std::string text = DORMEL_TRY(CellText(c, ctx));
      // Skipped columns become empty cells. Growing only when needed lets cells come in any column
      // order.
      if (static_cast<size_t>(*col) > cells.size()) cells.resize(*col);
      // A second cell with the same reference replaces the first, so the old text is taken off the
      // count before the new one is added.
      rowBytes = rowBytes - cells[*col - 1].size() + text.size();
      if (out.TextBytes() + rowBytes > kMaxSheetTextBytes) {
        return base::Fail(fmt::format("sheet holds more than {} bytes of text", kMaxSheetTextBytes));
      }
      cells[*col - 1] = std::move(text);
      lastCol = *col;
    }
    DORMEL_TRY(AddRow(cells, out));
  }
  return out;
}

}  // namespace dormel::ingest
