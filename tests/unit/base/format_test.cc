#include "base/format.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace dormel::base {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"sepia", R"("sepia")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there", R"("tab\there")"},
      {"line\nbreak\r", R"("line\nbreak\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\xef\xbb\xbf"
       "Date",
       R"("\ufeffDate")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xff", R"("\xff")"},
      {"الفجر", "\"الفجر\""},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "\"caf\xc3\xa9 \xe2\x80\x94 ok\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(FormatSpan, UnitLetters) {
  struct Case {
    Nanos in;
    std::string want;
  } cases[] = {
      {0s, "0s"},        {45s, "45s"},     {135s, "2m15s"},  {30min, "30m0s"},      {2h, "2h0m0s"},
      {3605s, "1h0m5s"}, {24h, "24h0m0s"}, {1min, "1m0s"},   {1500ms, "1.5s"},      {250ms, "250ms"},
      {1500us, "1.5ms"}, {999ns, "999ns"}, {-90s, "-1m30s"}, {20min + 0s, "20m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSpan(c.in), c.want);
}

TEST(Percent, RoundsInSinglePrecision) {
  struct Case {
    float in;
    std::string want;
  } cases[] = {{0.42f, "42"}, {0.8f, "80"},  {0.62f, "62"},  {0.0f, "0"},
               {1.0f, "100"}, {0.005f, "0"}, {0.625f, "62"}, {0.375f, "38"}};
  for (const auto& c : cases) EXPECT_EQ(Percent(c.in), c.want) << c.in;
}

TEST(Error, WrapKeepsInner) {
  Error inner = MakeError("zip: not a valid zip file");
  Error outer = Wrap("cannot open Excel file: ", inner);
  EXPECT_EQ(outer.message, "cannot open Excel file: zip: not a valid zip file");
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_EQ(outer.inner->message, "zip: not a valid zip file");
}

}  // namespace
}  // namespace dormel::base
