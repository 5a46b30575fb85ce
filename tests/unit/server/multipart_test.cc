/*
 * Feeds hand-built multipart/form-data bodies to the parser and compares the resulting form, or
 * the error text, with what is expected. Part and Close assemble a body as a string. ParseWhole
 * and ParseBytewise pass it to Feed, stop at the first error, and otherwise take the form from
 * Finish. The header helpers BoundaryOf, HeaderParams and LastPathElement are tested on their own,
 * and ReadForm is tested from Content-Type to file content.
 */
#include "server/internal/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dormel::server::multipart {
namespace {

// Some bodies and the ReadForm test spell out XyZ literally, so a new value here has to be carried
// over to them.
const std::string kB = "XyZ";

// The extra headers must each end in CRLF, because the next CRLF written is the blank line that
// ends the headers. The CRLF after the content belongs to the delimiter that follows, so a body
// made of parts is complete only once Close() is added.
std::string Part(const std::string& disposition, const std::string& content, const std::string& extra = "") {
  return "--" + kB + "\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content + "\r\n";
}
std::string Close() { return "--" + kB + "--\r\n"; }

base::Result<Form> ParseWhole(const std::string& body, Limits limits = {}) {
  FormParser p(kB, "file", limits);
  if (auto st = p.Feed(body); !st) return std::unexpected(st.error());
  return p.Finish();
}

// Fed one byte at a time: the result must not depend on where the pieces are cut.
base::Result<Form> ParseBytewise(const std::string& body, Limits limits = {}) {
  FormParser p(kB, "file", limits);
  for (char c : body) {
    // The view points at the loop's own copy of the byte, which is gone after this pass, so the
    // parser has to copy whatever it keeps between calls.
    if (auto st = p.Feed(std::string_view(&c, 1)); !st) return std::unexpected(st.error());
  }
  return p.Finish();
}

TEST(BoundaryOf, ReadsTheParameter) {
  struct Case {
    std::string contentType;
    std::string want;  // boundary, or "!" + error
  };
  // The media type and the parameter name match in either case, and a quoted value may hold spaces
  // and colons. An empty quoted boundary counts as a missing one, while an unclosed quote or a
  // repeated parameter makes the whole header malformed.
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=----WebKitFormBoundaryx7", "----WebKitFormBoundaryx7"},
      {"", "!request Content-Type isn't multipart/form-data"},
      {"application/x-www-form-urlencoded", "!request Content-Type isn't multipart/form-data"},
      {"multipart/mixed; boundary=abc", "!request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", "!no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=\"\"", "!no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=\"abc", "!malformed Content-Type parameters"},
      {"multipart/form-data; boundary=a; boundary=b", "!malformed Content-Type parameters"},
  };
  for (const auto& c : cases) {
    auto got = BoundaryOf(c.contentType);
    // The "!" keeps an error from passing for a boundary with the same text.
    std::string text = got ? *got : "!" + got.error().message;
    EXPECT_EQ(text, c.want) << c.contentType;
  }
}

TEST(HeaderParams, QuotedAndPlainValues) {
  // A backslash is dropped only in front of a quote, so the Windows path keeps its own. The
  // leading form-data is not among the results, and the stray semicolon at the end is accepted.
  auto p = HeaderParams(R"(form-data; name="file"; filename="C:\Users\a\"x\".csv";size=12 ;)");
  ASSERT_TRUE(p);
  std::vector<std::pair<std::string, std::string>> want = {
      {"name", "file"}, {"filename", R"(C:\Users\a"x".csv)"}, {"size", "12"}};
  EXPECT_EQ(*p, want);
  // One bad parameter fails the whole call: a name without a value, a value without a name, or an
  // unquoted value with a space in it.
  EXPECT_FALSE(HeaderParams("form-data; name"));
  EXPECT_FALSE(HeaderParams("form-data; =x"));
  EXPECT_FALSE(HeaderParams("form-data; name=a b"));
}

TEST(LastPathElement, TakesBothSeparators) {
  // A trailing separator is skipped before the last element is taken, so "dir/sub/" gives "sub"
  // and "/" leaves nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"march.csv", "march.csv"},
      {"dir/march.csv", "march.csv"},
      {R"(C:\fakepath\m.xlsx)", "m.xlsx"},
      {"a/b\\c.csv", "c.csv"},
      {"dir/sub/", "sub"},
      {"/", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(LastPathElement(in), want) << in;
}

TEST(FormParser, FieldsAndTheFile) {
  // The first file's content holds a line that starts like a delimiter but goes on with other
  // text, so the parser must look past the boundary before it ends the part. Only the last CRLF
  // before a real delimiter is taken off.
  std::string body = "preamble to ignore\r\n" + Part(R"(form-data; name="region")", "ae-dubai") +
                     Part(R"(form-data; name="file"; filename="dir/march.csv")", "a,b\r\n--XyZ not a delimiter\r\n",
                          "Content-Type: text/csv\r\n") +
                     Part(R"(form-data; name="file"; filename="second.csv")", "ignored") +
                     Part(R"(attachment; name="x")", "no form-data") +
                     Part(R"(form-data; filename="n.csv")", "no name") + Close() + "epilogue";
  for (auto parse : {ParseWhole, ParseBytewise}) {
    // Called through a pointer, the functions lose their default argument, so the limits are
    // passed explicitly.
    auto form = parse(body, {});
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_EQ(form->Value("region"), "ae-dubai");
    // The second file, the attachment and the nameless part are dropped without an error and leave
    // no value behind.
    EXPECT_EQ(form->values.size(), 1u);
    ASSERT_TRUE(form->file);
    EXPECT_EQ(form->file->fileName, "march.csv");
    EXPECT_EQ(form->file->content, "a,b\r\n--XyZ not a delimiter\r\n");
    EXPECT_FALSE(form->file->truncated);
  }
}

// It is the filename parameter that makes a part a file; the field name alone does not.
TEST(FormParser, TextFieldNamedFileIsNotAFile) {
  auto form = ParseWhole(Part(R"(form-data; name="file")", "just text") + Close());
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->file);
  EXPECT_EQ(form->Value("file"), "just text");
}

TEST(FormParser, EdgesOfTheBody) {
  struct Case {
    std::string name;
    std::string body;
    std::string want;  // file content, "-" for no file, or "!" + error
  };
  const std::string file = R"(form-data; name="file"; filename="f.csv")";
  // Only CRLF, two dashes and the exact boundary end a part, and the boundary must be followed by
  // padding and a line end or by two closing dashes. The last case has no line end at all, so the
  // header limit must apply while bytes are still arriving.
  const std::vector<Case> cases = {
      {"close only", Close(), "-"},
      {"empty file", Part(file, "") + Close(), ""},
      {"padding after boundary", "--XyZ \t\r\nContent-Disposition: " + file + "\r\n\r\nx\r\n--XyZ--", "x"},
      {"no headers", "--XyZ\r\n\r\nbody\r\n" + Close(), "-"},
      {"boundary inside content", Part(file, "--XyZZ\r\n\r\n--XyZ-") + Close(), "--XyZZ\r\n\r\n--XyZ-"},
      {"LF-only delimiter is content", Part(file, "a\n--XyZ\nb") + Close(), "a\n--XyZ\nb"},
      {"folded header",
       "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"file\"; filename=\"f.csv\"\r\n\r\nz\r\n" + Close(), "z"},
      {"empty body", "", "!multipart: unexpected end of body"},
      {"no closing delimiter", Part(file, "abc"), "!multipart: unexpected end of body"},
      {"cut inside headers", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"",
       "!multipart: unexpected end of body"},
      {"header without colon", "--XyZ\r\nno colon here\r\n\r\nx\r\n" + Close(), "!multipart: malformed part header"},
      {"headers too large", "--XyZ\r\nX: " + std::string(kMaxPartHeaderBytes, 'h') + "\r\n\r\nx\r\n" + Close(),
       "!multipart: part headers too large"},
      {"headers too large, unterminated", "--XyZ\r\nX: " + std::string(kMaxPartHeaderBytes + 8, 'h'),
       "!multipart: part headers too large"},
  };
  for (const auto& c : cases) {
    for (auto parse : {ParseWhole, ParseBytewise}) {
      auto form = parse(c.body, {});
      // An empty file gives "" and a missing one "-", so the two stay apart.
      std::string got = !form ? "!" + form.error().message : form->file ? form->file->content : "-";
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(FormParser, FileIsCutAtTheLimitWithoutError) {
  // The first limit is for the file content, the second for the text fields. Of the 16 bytes sent,
  // 10 are kept and the form still succeeds.
  Limits limits{10, 100};
  auto form = ParseWhole(Part(R"(form-data; name="file"; filename="big.csv")", "0123456789abcdef") + Close(), limits);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->file->content, "0123456789");
  EXPECT_TRUE(form->file->truncated);
}

TEST(FormParser, TextFieldsBeyondTheirLimitAreAnError) {
  Limits limits{100, 10};
  // The limit covers the fields together: 6 + 5 = 11 bytes exceed 10, though neither value does so
  // alone.
  std::string body = Part(R"(form-data; name="a")", "123456") + Part(R"(form-data; name="b")", "78901") + Close();
  auto form = ParseBytewise(body, limits);
  ASSERT_FALSE(form);
  EXPECT_EQ(form.error().message, "multipart: message too large");
}

TEST(ReadForm, ReadsFromABody) {
  StringBody body(Part(R"(form-data; name="file"; filename="x.csv")", "data") + Close());
  auto form = ReadForm("multipart/form-data; boundary=XyZ", body, "file");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->file->content, "data");
  // A wrong Content-Type is reported with the same message that BoundaryOf gives.
  StringBody other("whatever");
  EXPECT_EQ(ReadForm("text/plain", other, "file").error().message, "request Content-Type isn't multipart/form-data");
}

}  // namespace
}  // namespace dormel::server::multipart
