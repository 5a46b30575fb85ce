#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/format.h"
#include "base/unique_handle.h"

namespace dormel::base {
namespace {

// Each step records that it ran; the ones named in `failing` fail.
struct Steps {
  std::vector<std::string> failing;
  std::vector<std::string> ran;

  Result<int> Number(const std::string& name, int n) {
    ran.push_back(name);
    for (const auto& f : failing) {
      if (f == name) return Fail(name + " failed");
    }
    return n;
  }
  Result<void> Check(const std::string& name) {
    DORMEL_TRY(Number(name, 0));
    return {};
  }
  Result<int> Sum() {
    int a = DORMEL_TRY(Number("a", 2));
    DORMEL_TRY(Check("check"));
    return a + DORMEL_TRY(Number("b", 40));
  }
};

TEST(Try, YieldsValuesOrReturnsTheFirstError) {
  struct Case {
    std::vector<std::string> failing;
    std::string want;  // the sum, or the error's message
    std::vector<std::string> ran;
  } cases[] = {
      {{}, "42", {"a", "check", "b"}},
      {{"a"}, "a failed", {"a"}},
      {{"check"}, "check failed", {"a", "check"}},
      {{"b"}, "b failed", {"a", "check", "b"}},
      {{"check", "b"}, "check failed", {"a", "check"}},
  };
  for (const auto& c : cases) {
    Steps steps{c.failing, {}};
    auto sum = steps.Sum();
    EXPECT_EQ(sum ? std::to_string(*sum) : sum.error().message, c.want);
    EXPECT_EQ(steps.ran, c.ran) << c.want;
  }
}

TEST(Try, MovesTheValueOut) {
  auto make = []() -> Result<std::unique_ptr<int>> { return std::make_unique<int>(7); };
  auto take = [&]() -> Result<int> {
    std::unique_ptr<int> p = DORMEL_TRY(make());
    return *p;
  };
  EXPECT_EQ(take().value_or(0), 7);
}

TEST(WrapError, PrefixesOnlyTheError) {
  auto wrapped = WrapError<int>("cannot open Excel file: ", Fail("zip: not a valid zip file"));
  EXPECT_EQ(wrapped.error().message, "cannot open Excel file: zip: not a valid zip file");
  ASSERT_NE(wrapped.error().inner, nullptr);
  EXPECT_EQ(wrapped.error().inner->message, "zip: not a valid zip file");
  EXPECT_EQ(WrapError<int>("cannot open Excel file: ", 3).value_or(0), 3);
}

// Handles are small numbers; closing one records it.
std::vector<int> closed;
struct TestTraits {
  using Handle = int;
  static int None() { return -1; }
  static void Close(int h) { closed.push_back(h); }
};
using TestHandle = UniqueHandle<TestTraits>;

TEST(UniqueHandle, ClosesEachHandleOnce) {
  closed.clear();
  {
    TestHandle none;
    EXPECT_FALSE(none);
    TestHandle a(3);
    EXPECT_TRUE(a);
    TestHandle b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), 3);
    *b.Put() = 4;  // closes 3 first
    EXPECT_EQ(closed, std::vector<int>{3});
    TestHandle c(5);
    c = std::move(b);  // closes 5, takes 4
    EXPECT_EQ(closed, (std::vector<int>{3, 5}));
    TestHandle d(6);
    EXPECT_EQ(d.Release(), 6);
  }
  EXPECT_EQ(closed, (std::vector<int>{3, 5, 4}));
}

TEST(LittleEndian, ReadsFromCharsAndBytes) {
  const std::string text("\x01\x02\x03\x04\xff\xfe", 6);
  const unsigned char bytes[] = {0x50, 0x4b, 0x05, 0x06, 0x80};
  EXPECT_EQ(LittleEndian<uint16_t>(text, 0), 0x0201);
  EXPECT_EQ(LittleEndian<uint32_t>(text, 0), 0x04030201u);
  EXPECT_EQ(LittleEndian<uint16_t>(text, 4), 0xfeff);
  EXPECT_EQ(LittleEndian<uint32_t>(bytes, 0), 0x06054b50u);
  EXPECT_EQ(LittleEndian<uint32_t>(bytes, 1), 0x8006054bu);
}

TEST(Abbrev, EnglishMonthsAndWeekdays) {
  EXPECT_EQ(MonthAbbrev(1), "Jan");
  EXPECT_EQ(MonthAbbrev(9), "Sep");
  EXPECT_EQ(MonthAbbrev(12), "Dec");
  EXPECT_EQ(WeekdayAbbrev(0), "Sun");
  EXPECT_EQ(WeekdayAbbrev(5), "Fri");
}

}  // namespace
}  // namespace dormel::base
