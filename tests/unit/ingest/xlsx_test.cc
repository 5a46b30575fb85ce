/*
 * Tests the layers beneath workbook import one at a time: number formats, the worksheet reader and
 * the XML parser with its limits. A format id or code is reduced to a NumberShape, and ShowNumber
 * uses that shape to turn a stored number into the text the row parser expects. Worksheet cases
 * are written as XML, parsed by ParseXml and read by ReadSheet with a context holding the shared
 * strings and cell formats. Several inputs sit just inside or just beyond a limit, so changing a
 * limit means recalculating them.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "ingest/internal/numfmt.h"
#include "ingest/internal/sheet.h"
#include "ingest/internal/xml.h"

namespace dormel::ingest {
namespace {

using testing::Rows;
using Table = std::vector<std::vector<std::string>>;

// Ids 14 to 17 are dates, 18 to 21 times and 22 both; 46 counts elapsed hours. Custom formats
// start at 164, and since their meaning lies in the format code, the id alone gives Plain.
TEST(NumberFormats, BuiltIn) {
  const std::pair<int64_t, NumberShape> cases[] = {
      {0, NumberShape::Plain},  {1, NumberShape::Plain},  {13, NumberShape::Plain},  {14, NumberShape::Date},
      {15, NumberShape::Date},  {16, NumberShape::Date},  {17, NumberShape::Date},   {18, NumberShape::Time},
      {19, NumberShape::Time},  {20, NumberShape::Time},  {21, NumberShape::Time},   {22, NumberShape::DateTime},
      {27, NumberShape::Plain}, {37, NumberShape::Plain}, {45, NumberShape::Time},   {46, NumberShape::Elapsed},
      {47, NumberShape::Time},  {49, NumberShape::Plain}, {164, NumberShape::Plain},
  };
  for (const auto& [id, shape] : cases) EXPECT_EQ(BuiltInShape(id), shape) << id;
}

// Quoted text, escaped characters and brackets with a colour or locale do not count, so the d in
// [Red] or "days" makes no date. A bracketed h or m does count and means elapsed time. An m is a
// month by default, as in "mm", but minutes beside hours or seconds, as in "mm:ss". The first
// section decides, which makes "0.00;dd/mm/yyyy" plain.
TEST(NumberFormats, Codes) {
  const std::pair<std::string, NumberShape> cases[] = {
      {"General", NumberShape::Plain},
      {"0.00", NumberShape::Plain},
      {"#,##0", NumberShape::Plain},
      {"0.00E+00", NumberShape::Plain},
      {"@", NumberShape::Plain},
      {"0 \"days\"", NumberShape::Plain},
      {"0\\h", NumberShape::Plain},
      {"[Red]0.00;[Blue]-0.00", NumberShape::Plain},
      {"yyyy-mm-dd", NumberShape::Date},
      {"dd/mm/yyyy", NumberShape::Date},
      {"DD/MM/YYYY", NumberShape::Date},
      {"m/d/yy", NumberShape::Date},
      {"d-mmm-yy", NumberShape::Date},
      {"mmmm yyyy", NumberShape::Date},
      {"mm", NumberShape::Date},
      {"[$-409]dddd, mmmm d, yyyy", NumberShape::Date},
      {"[$-1010401]dd/mm/yyyy", NumberShape::Date},
      {"yyyy\"年\"m\"月\"d\"日\"", NumberShape::Date},
      {"h:mm", NumberShape::Time},
      {"hh:mm:ss", NumberShape::Time},
      {"h:mm AM/PM", NumberShape::Time},
      {"h:mm a/p", NumberShape::Time},
      {"h:mm;@", NumberShape::Time},
      {"mm:ss", NumberShape::Time},
      {"[$-F400]h:mm:ss AM/PM", NumberShape::Time},
      {"hh\"h\"mm", NumberShape::Time},
      {"[h]:mm", NumberShape::Elapsed},
      {"[hh]:mm:ss", NumberShape::Elapsed},
      {"[mm]:ss", NumberShape::Elapsed},
      {"yyyy-mm-dd hh:mm", NumberShape::DateTime},
      {"m/d/yyyy h:mm", NumberShape::DateTime},
      {"dd/mm/yyyy hh:mm:ss AM/PM", NumberShape::DateTime},
      {"0.00;dd/mm/yyyy", NumberShape::Plain},
      {"\"Date: \"yyyy-mm-dd", NumberShape::Date},
  };
  for (const auto& [code, shape] : cases) EXPECT_EQ(CodeShape(code), shape) << code;
}

// The 1904 system starts 1462 days later, so 45717 and 44255 are the same date. Serial 60 is 29
// February 1900, a day that did not exist but that spreadsheets count, so 61 has to be 1 March.
// Serials that are negative or beyond 2958465, the end of year 9999, are shown as plain numbers.
TEST(NumberFormats, Shown) {
  struct Case {
    double value;
    NumberShape shape;
    bool date1904;
    std::string want;
  };
  // Times are rounded to the second and then cut to the minute: 0.2283 is 328.75 minutes and shows
  // 05:28, 0.22777 is 327.99 and shows 05:27. The value 0.99999999 rounds up to a full day and
  // wraps to 00:00. Elapsed time does not wrap, so 1.5 days show 36:00.
  const Case cases[] = {
      {45717, NumberShape::Date, false, "2025-03-01"},
      {45717.99, NumberShape::Date, false, "2025-03-01"},
      {44255, NumberShape::Date, true, "2025-03-01"},
      {1, NumberShape::Date, false, "1900-01-01"},
      {59, NumberShape::Date, false, "1900-02-28"},
      {60, NumberShape::Date, false, "1900-02-29"},
      {61, NumberShape::Date, false, "1900-03-01"},
      {0, NumberShape::Date, true, "1904-01-01"},
      {2958465, NumberShape::Date, false, "9999-12-31"},
      {0.2277777777777778, NumberShape::Time, false, "05:28"},
      {0.2283, NumberShape::Time, false, "05:28"},
      {0.22777, NumberShape::Time, false, "05:27"},
      {0.75, NumberShape::Time, false, "18:00"},
      {45717.8125, NumberShape::Time, false, "19:30"},
      {0.99999999, NumberShape::Time, false, "00:00"},
      {0, NumberShape::Time, false, "00:00"},
      {45717.5, NumberShape::DateTime, false, "2025-03-01 12:00"},
      {0.5, NumberShape::Elapsed, false, "12:00"},
      {1.5, NumberShape::Elapsed, false, "36:00"},
      {-0.0625, NumberShape::Elapsed, false, "-01:30"},
      {45717, NumberShape::Plain, false, "45717"},
      {0.5, NumberShape::Plain, false, "0.5"},
      {-2.25, NumberShape::Plain, false, "-2.25"},
      {1e21, NumberShape::Plain, false, "1e+21"},
      {123456789012, NumberShape::Plain, false, "123456789012"},
      {-1, NumberShape::Date, false, "-1"},
      {-0.5, NumberShape::Time, false, "-0.5"},
      {3e6, NumberShape::Date, false, "3000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowNumber(c.value, c.shape, c.date1904), c.want) << c.value;
  }
}

// Reads a worksheet given as XML text.
base::Result<Table> Sheet(const std::string& xml, const SheetContext& ctx = {}) {
  auto part = ParseXml(xml);
  if (!part) return std::unexpected(part.error());
  auto records = ReadSheet((*part)->doc.first_node(), ctx);
  if (!records) return std::unexpected(records.error());
  // Rows turns the records into a table of strings that own their text, so the result does not
  // depend on the parsed document, which is destroyed on return.
  return Rows(*records);
}

std::string Worksheet(const std::string& rows) {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" +
         rows + "</sheetData></worksheet>";
}

// The index in s picks from cellFormats, and s="9" lies beyond its four entries, so that number
// stays plain. Text in a date cell is kept as written. A formula without a stored result reads as
// empty and, being last, is dropped, which leaves six values from seven cells. Phonetic text in
// rPh is left out of rich strings.
TEST(ReadSheet, CellTypesAndLayout) {
  SheetContext ctx;
  ctx.sharedStrings = {"Date", "Fajr", "rich"};
  ctx.cellFormats = {NumberShape::Plain, NumberShape::Date, NumberShape::Time, NumberShape::DateTime};
  struct Case {
    std::string name;
    std::string rows;
    Table want;
  };
  // Skipped rows become empty records, so row numbers in later errors still match the sheet.
  // Column aa is the 27th, so its value follows 26 empty cells, and lower-case references are
  // accepted.
  const Case cases[] = {
      {"shared strings",
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)",
       {{"Date", "Fajr"}}},
      {"inline and rich inline strings",
       R"(<row><c t="inlineStr"><is><t xml:space="preserve"> a&amp;b </t></is></c>)"
       R"(<c t="inlineStr"><is><r><t>Sh</t></r><r><rPr/><t>uruq</t></r><rPh><t>x</t></rPh></is></c></row>)",
       {{" a&b ", "Shuruq"}}},
      {"numbers, booleans, errors and formula strings",
       R"(<row><c><v>45717</v></c><c t="n"><v>0.5</v></c><c t="b"><v>1</v></c><c t="b"><v>0</v></c>)"
       R"(<c t="e"><v>#N/A</v></c><c t="str"><f>A1</f><v>x</v></c><c><f>A1</f></c></row>)",
       {{"45717", "0.5", "TRUE", "FALSE", "#N/A", "x"}}},
      {"date and time formats",
       R"(<row><c s="1"><v>45717</v></c><c s="2"><v>0.2277777777777778</v></c>)"
       R"(<c s="3"><v>45717.75</v></c><c s="9"><v>45717</v></c><c s="1"><v>n/a</v></c></row>)",
       {{"2025-03-01", "05:28", "2025-03-01 18:00", "45717", "n/a"}}},
      {"ISO date cells",
       R"(<row><c t="d" s="1"><v>2025-03-01T00:00:00</v></c>)"
       R"(<c t="d" s="2"><v>1899-12-30T05:28:00</v></c><c t="d"><v>2025-03-01</v></c></row>)",
       {{"2025-03-01", "05:28", "2025-03-01"}}},
      {"gaps between rows and cells, trailing empty cells dropped",
       R"(<row r="2"><c r="B2"><v>1</v></c><c r="D2"><v>2</v></c><c r="E2" s="1"/>)"
       R"(<c r="F2" t="inlineStr"><is><t></t></is></c></row><row r="4"><c r="A4" s="1"/></row>)"
       R"(<row r="5"><c r="aa5"><v>3</v></c></row>)",
       {{}, {"", "1", "", "2"}, {}, {}, {"", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                         "", "", "", "", "", "", "", "", "", "", "", "", "3"}}},
      {"namespace prefixes", R"(<x:row r="1"><x:c r="A1" t="s"><x:v>2</x:v></x:c></x:row>)", {{"rich"}}},
      {"cdata and character references",
       R"(<row><c t="inlineStr"><is><t><![CDATA[<b>]]>&#x41;&#66;</t></is></c></row>)",
       {{"<b>AB"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix case needs its own wrapper, because the x: on its rows must be declared on the
    // root element.
    std::string xml = c.name == "namespace prefixes"
                          ? "<x:worksheet xmlns:x=\"urn:x\"><x:sheetData>" + c.rows + "</x:sheetData></x:worksheet>"
                          : Worksheet(c.rows);
    auto got = Sheet(xml, ctx);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ReadSheet, Refused) {
  SheetContext ctx;
  ctx.sharedStrings = {std::string(1 << 20, 'x')};
  std::string manyRefs;
  // One shared string of 1 MiB is referenced 65 times, which passes the limit of 64 MiB. Text is
  // therefore counted per use; counting the stored string once would let a small file expand
  // without bound.
  for (int i = 0; i < 65; ++i) manyRefs += R"(<c t="s"><v>0</v></c>)";
  std::string farCells;
  // XFD is column 16384, so each row holds that many cells once its gap is filled. 256 rows would
  // reach 4194304 exactly and the 257th goes over, which shows that filler cells count towards the
  // limit.
  for (int r = 1; r <= 257; ++r) farCells += "<row><c r=\"XFD1\"><v>1</v></c></row>";
  // Row 1048577 and column XFE are one past the largest that a sheet can have. The shared string
  // list has one entry here, so index 1 is already out of range.
  const std::pair<std::string, std::string> cases[] = {
      {"<workbook/>", "not a worksheet"},
      {Worksheet(R"(<row r="2"/><row r="2"/>)"), "row 2 is out of order"},
      {Worksheet(R"(<row r="3"/><row r="1"/>)"), "row 1 is out of order"},
      {Worksheet(R"(<row r="x"/>)"), "invalid row number \"x\""},
      {Worksheet(R"(<row r="1048577"/>)"), "invalid row number \"1048577\""},
      {Worksheet(R"(<row><c r="1A"><v>1</v></c></row>)"), "invalid cell reference \"1A\""},
      {Worksheet(R"(<row><c r="XFE1"><v>1</v></c></row>)"), "invalid cell reference \"XFE1\""},
      {Worksheet(R"(<row><c t="s"><v>1</v></c></row>)"), "shared string \"1\" does not exist"},
      {Worksheet(R"(<row><c t="s"><v>-1</v></c></row>)"), "shared string \"-1\" does not exist"},
      {Worksheet("<row>" + manyRefs + "</row>"), "sheet holds more than 67108864 bytes of text"},
      {Worksheet(farCells), "sheet holds more than 4194304 cells"},
  };
  for (const auto& [xml, message] : cases) {
    SCOPED_TRACE(message);
    auto got = Sheet(xml, ctx);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, message);
  }
}

TEST(ParseXml, Limits) {
  std::string deep, wide;
  // The loop includes the limit itself, giving 65 open tags where 64 are allowed. They are never
  // closed, yet the expected error is the depth and not the missing end tags.
  for (size_t i = 0; i <= kMaxXmlDepth; ++i) deep += "<a>";
  for (size_t i = 0; i < 800000; ++i) wide += "<a/>";
  std::string nested;
  // These loops start at 1 and make 63 levels, which with the enclosing r element reach the
  // allowed 64 exactly.
  for (size_t i = 1; i < kMaxXmlDepth; ++i) nested += "<a x='>' y=\"/>\">";
  for (size_t i = 1; i < kMaxXmlDepth; ++i) nested += "</a>";
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE x [<!ENTITY a 'b'>]><x/>", "document type declarations are not allowed"},
      {deep, "elements nested deeper than 64 levels"},
      {"<r>" + wide + "</r>", "too many XML elements"},
      {"<a><b></a>", "XML syntax error at byte 9: invalid closing tag name"},
      {"Date,Fajr", "XML syntax error at byte 0: expected <"},
      {"<a>", "XML syntax error at byte 3: unexpected end of data"},
  };
  for (const auto& [xml, message] : cases) {
    auto got = ParseXml(xml);
    ASSERT_FALSE(got.has_value()) << message;
    EXPECT_EQ(got.error().message, message);
  }
  // Quoted '>' and "/>" inside attributes do not end a tag.
  auto ok = ParseXml("<r><!-- <a> --><?pi <a>?>" + nested + "<![CDATA[<a>]]></r>");
  EXPECT_TRUE(ok.has_value()) << ok.error().message;
}

}  // namespace
}  // namespace dormel::ingest
