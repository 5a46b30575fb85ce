#include "ingest/internal/csv.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace dormel::ingest {
namespace {

using testing::Rows;
using Table = std::vector<std::vector<std::string>>;

struct CsvCase {
  std::string name;
  std::string content;
  Table want;  // empty when the reader must refuse the content
};

TEST(ReadCSV, Records) {
  const CsvCase cases[] = {
      {"line feeds", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"carriage return line feeds", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"no final line end", "a,b\nc", {{"a", "b"}, {"c"}}},
      {"lone carriage return at the end", "a\r", {{"a"}}},
      {"carriage return inside a line", "a\rb,c\n", {{"a\rb", "c"}}},
      {"empty lines skipped", "\na\n\n\r\nb\n\n", {{"a"}, {"b"}}},
      {"any number of fields", "a,b,c\nd\n,\n", {{"a", "b", "c"}, {"d"}, {"", ""}}},
      {"blank line is one empty field", "a\n   \nb\n", {{"a"}, {""}, {"b"}}},
      {"leading white space dropped, trailing kept", " a , \tb\t,\u00a0\u2003c\n", {{"a ", "b\t", "c"}}},
      {"quoted comma, doubled quote, line break",
       "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\n",
       {{"a,b", "say \"hi\"", "x\ny"}}},
      {"quoted empty line", "\"a\n\nb\",c\n", {{"a\n\nb", "c"}}},
      {"quoted field after blanks", "a,  \"b,c\" ,d\n", {}},
      {"quoted field after blanks, closed at the comma", "a,  \"b,c\",d\n", {{"a", "b,c", "d"}}},
      {"empty quoted field", "\"\",x\n", {{"", "x"}}},
      {"byte-order mark kept",
       "\xEF\xBB\xBF"
       "Date,Fajr\n",
       {{"\xEF\xBB\xBF"
         "Date",
         "Fajr"}}},
      {"bare quote inside a field", "a,b\"c\n", {}},
      {"bare quote at the end of a field", "a,bc\"\n", {}},
      {"text after a closing quote", "\"a\"b,c\n", {}},
      {"unbalanced quote at the end", "a,b\nc,\"d\n", {}},
      {"unbalanced quote spoils earlier records", "a\nb\n\"c", {}},
      {"quoted field then carriage return", "\"a\"\rb\n", {}},
      {"byte-order mark before a quote", "\xEF\xBB\xBF\"Date\",Fajr\n", {}},
      {"empty content", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(ReadCsv(c.content)), c.want);
  }
}

TEST(ReadCSV, ExportedFixture) {
  Table rows = Rows(ReadCsv(testing::ReadFixture("march_shurooq.csv")));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Date", "Fajr", "Shurooq", "Dhuhr", "Asr", "Maghrib", "Isha"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"2025-03-03", "5:26", "6:39", "12:33", "3:53", "6:21", "7:35"}));
}

}  // namespace
}  // namespace dormel::ingest
