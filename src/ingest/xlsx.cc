/*
 * Finds the first sheet of an XLSX package and reads it into records. ReadXlsx opens the archive,
 * takes the sheet list and date system from the workbook part, and loads the relationships that
 * turn a sheet's id into a part name. ReadFirstSheet then gathers shared strings and cell formats,
 * which must be ready before ReadSheet can show a cell. Errors gain a prefix on the way up that
 * tells which stage or part failed.
 */
#include "ingest/internal/xlsx.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/format.h"
#include "ingest/internal/numfmt.h"
#include "ingest/internal/sheet.h"
#include "ingest/internal/text.h"
#include "ingest/internal/xml.h"
#include "ingest/internal/zip.h"

namespace dormel::ingest {

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";

// A part of the package, parsed; null when the package has no such part.
base::Result<std::unique_ptr<XmlPart>> ReadOptionalPart(const ZipArchive& zip, std::string_view name) {
  const ZipEntry* entry = FindZipEntry(zip, name);
  // Null here is a success that means absent; failures to inflate or parse are errors.
  if (!entry) return nullptr;
  std::string text = DORMEL_TRY(ReadZipEntry(zip, *entry));
  return base::WrapError(fmt::format("{}: ", name), ParseXml(std::move(text)));
}

// A part of the package, parsed; a missing part is an error.
base::Result<std::unique_ptr<XmlPart>> ReadPart(const ZipArchive& zip, std::string_view name) {
  auto part = ReadOptionalPart(zip, name);
  // Acts on a successful null alone; an error from the read is passed on unchanged.
  if (part && !*part) return base::Fail(fmt::format("part {} is missing", base::Quote(name)));
  return part;
}

// A relationship target resolved against the folder of the workbook part.
std::string ResolveTarget(std::string_view target) {
  std::vector<std::string_view> path;
  // worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml, while a target with a leading slash
  // starts at the package root.
  if (!target.starts_with('/')) path.push_back("xl");
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = std::min(target.find('/', start), target.size());
    std::string_view seg = target.substr(start, slash - start);
    if (seg == "..") {
      // Going up from the root has no effect: ../../a.xml resolves to a.xml.
      if (!path.empty()) path.pop_back();
    } else if (!seg.empty() && seg != ".") {
      path.push_back(seg);
    }
    // The last segment ends at target.size(), so this moves start past the end and stops the loop.
    start = slash + 1;
  }
  std::string out;
  for (std::string_view seg : path) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

struct Relationship {
  std::string type;
  std::string target;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

// The workbook's relationships by id; none when the package has no relationship part.
base::Result<Relationships> ReadRelationships(const ZipArchive& zip) {
  Relationships rels;
  auto part = DORMEL_TRY(ReadOptionalPart(zip, kWorkbookRels));
  // The empty map lets the other parts fall back to their usual names, but ReadFirstSheet then
  // fails to find the sheet's id.
  if (!part) return rels;
  const XmlNode* root = Root(*part);
  for (const XmlNode* r = root ? Child(root, "Relationship") : nullptr; r; r = NextSame(r)) {
    // External targets lie outside the package, so they cannot name a part of it.
    if (Attr(r, "TargetMode") == "External") continue;
    // When an id is repeated, emplace keeps the first relationship.
    rels.emplace(std::string(Attr(r, "Id")),
                 Relationship{std::string(Attr(r, "Type")), ResolveTarget(Attr(r, "Target"))});
  }
  return rels;
}

// The target of a workbook relationship whose type ends in `/kind`, or `fallback`.
std::string PartOfType(const Relationships& rels, std::string_view kind, std::string_view fallback) {
  // The start of a type URI differs between the transitional and strict forms of the format, so
  // just its last segment is compared. The slash keeps a longer name with the same ending from
  // matching.
  std::string suffix = fmt::format("/{}", kind);
  for (const auto& [id, rel] : rels) {
    if (rel.type.ends_with(suffix)) return rel.target;
  }
  return std::string(fallback);
}

base::Result<std::vector<std::string>> ReadSharedStrings(const ZipArchive& zip, const std::string& name) {
  std::vector<std::string> strings;
  auto part = DORMEL_TRY(ReadOptionalPart(zip, name));
  // A workbook may do without this part. A cell that does refer to a shared string then fails in
  // CellText.
  if (!part) return strings;
  const XmlNode* root = Root(*part);
  for (const XmlNode* si = root ? Child(root, "si") : nullptr; si; si = NextSame(si)) {
    // Empty items are added too, because cells refer to strings by position.
    strings.push_back(StringItemText(si));
  }
  return strings;
}

// The number shape of each cell format (cellXfs), by index.
base::Result<std::vector<NumberShape>> ReadCellFormats(const ZipArchive& zip, const std::string& name) {
  std::vector<NumberShape> shapes;
  auto part = DORMEL_TRY(ReadOptionalPart(zip, name));
  if (!part) return shapes;
  const XmlNode* root = Root(*part);
  if (!root) return shapes;
  // Filled before the cell formats are read, since those refer to custom codes by id.
  std::map<int64_t, NumberShape> custom;
  if (const XmlNode* fmts = Child(root, "numFmts")) {
    for (const XmlNode* f = Child(fmts, "numFmt"); f; f = NextSame(f)) {
      if (auto id = ParseInteger(Attr(f, "numFmtId"))) custom[*id] = CodeShape(Attr(f, "formatCode"));
    }
  }
  if (const XmlNode* xfs = Child(root, "cellXfs")) {
    for (const XmlNode* xf = Child(xfs, "xf"); xf; xf = NextSame(xf)) {
      // A missing or unreadable id counts as 0, which is Plain unless the workbook defines it.
      int64_t id = ParseInteger(Attr(xf, "numFmtId")).value_or(0);
      auto it = custom.find(id);
      // A code in the workbook takes precedence over the built-in meaning of its id. One shape is
      // added per xf, as cells refer to them by index.
      shapes.push_back(it != custom.end() ? it->second : BuiltInShape(id));
    }
  }
  return shapes;
}

base::Result<Records> ReadFirstSheet(const ZipArchive& zip, const XmlNode* sheet, bool date1904,
                                     const Relationships& rels) {
  // Attr compares local names, so this finds r:id and does not confuse it with sheetId.
  std::string_view id = Attr(sheet, "id");
  auto rel = rels.find(id);
  if (rel == rels.end()) return base::Fail(fmt::format("no relationship {}", base::Quote(id)));

  SheetContext ctx;
  ctx.date1904 = date1904;
  ctx.sharedStrings = DORMEL_TRY(ReadSharedStrings(zip, PartOfType(rels, "sharedStrings", "xl/sharedStrings.xml")));
  ctx.cellFormats = DORMEL_TRY(ReadCellFormats(zip, PartOfType(rels, "styles", "xl/styles.xml")));

  auto part = DORMEL_TRY(ReadPart(zip, rel->second.target));
  // The tree points into the text that part owns, so part must live until ReadSheet returns. The
  // records hold copies and do not depend on it.
  return ReadSheet(Root(*part), ctx);
}

}  // namespace

base::Result<Records> ReadXlsx(std::string_view content) {
  constexpr const char* kCannotOpen = "cannot open Excel file: ";
  ZipArchive zip = DORMEL_TRY(base::WrapError(kCannotOpen, OpenZip(content)));
  auto workbook = DORMEL_TRY(base::WrapError(kCannotOpen, ReadPart(zip, kWorkbookPart)));
  Relationships rels = DORMEL_TRY(base::WrapError(kCannotOpen, ReadRelationships(zip)));

  const XmlNode* root = Root(*workbook);
  const XmlNode* sheets = root ? Child(root, "sheets") : nullptr;
  const XmlNode* first = sheets ? Child(sheets, "sheet") : nullptr;
  if (!first) return base::Fail("Excel file has no sheets");
  // root cannot be null here, because first was reached through it.
  const XmlNode* props = Child(root, "workbookPr");
  // Without this property the text is empty and the 1900 date system applies.
  std::string_view date1904 = props ? Attr(props, "date1904") : "";

  // From here on errors name the sheet, since the file itself has been opened.
  return base::WrapError(fmt::format("cannot read sheet {}: ", base::Quote(Attr(first, "name"))),
                         ReadFirstSheet(zip, first, date1904 == "1" || date1904 == "true", rels));
}

}  // namespace dormel::ingest
