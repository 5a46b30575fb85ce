// Feeds arbitrary bytes to the importer as a CSV upload, as an XLSX upload, and, since the
// ZIP layer's checksums stop most mutations from reaching the XML, straight to the worksheet
// reader and the number-format reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ingest/ingest.h"
#include "ingest/internal/numfmt.h"
#include "ingest/internal/sheet.h"
#include "ingest/internal/xml.h"

using namespace dormel::ingest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)ParseUpload("upload.csv", "ae-dubai", bytes);
  (void)ParseUpload("upload.xlsx", "ae-dubai", bytes);

  if (auto part = ParseXml(std::string(bytes))) {
    SheetContext ctx;
    ctx.sharedStrings = {"Date", "Fajr", "5:28"};
    ctx.cellFormats = {NumberShape::Plain, NumberShape::Date, NumberShape::Time, NumberShape::DateTime,
                       NumberShape::Elapsed};
    const XmlNode* root = (*part)->doc.first_node();
    (void)ReadSheet(root, ctx);
    if (root) (void)StringItemText(root);
  }
  NumberShape shape = CodeShape(bytes.substr(0, 64));
  (void)ShowNumber(static_cast<double>(size) * 1.37 - 40, shape, size % 2 == 0);
  return 0;
}
