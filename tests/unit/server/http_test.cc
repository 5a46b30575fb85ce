/*
 * Runs the query, decoding, body and header helpers on small in-memory inputs, at the points where
 * a value counts as absent, empty or broken.
 */
#include "server/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dormel::server {
namespace {

TEST(QueryValue, FirstDecodedValue) {
  struct Case {
    std::string query, key;
    std::optional<std::string> want;
  };
  // A pair that does not decode is skipped, so region=%zz gives way to the later ok. A key without
  // a value yields an empty string, unlike the nullopt of an absent key.
  const std::vector<Case> cases = {
      {"region=ae-dubai", "region", "ae-dubai"},
      {"a=1&region=qa-doha&region=eg-cairo", "region", "qa-doha"},
      {"region=a%2Db+c", "region", "a-b c"},
      {"reg%69on=x", "region", "x"},
      {"region", "region", ""},
      {"region=", "region", ""},
      {"regions=x", "region", std::nullopt},
      {"region=%zz&region=ok", "region", "ok"},
      {"", "region", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryValue(c.query, c.key), c.want) << c.query;
}

TEST(PercentDecode, RejectsBrokenEscapes) {
  EXPECT_EQ(PercentDecode("/a%20b+c", false), "/a b+c");
  EXPECT_EQ(PercentDecode("a+b", true), "a b");
  EXPECT_FALSE(PercentDecode("%", false));
  EXPECT_FALSE(PercentDecode("%4", false));
  EXPECT_FALSE(PercentDecode("%g0", false));
}

TEST(ReadAll, StopsPastTheLimit) {
  // Five bytes meet the limit of 5 exactly and pass; a sixth makes the read fail instead of
  // returning a cut-off body.
  StringBody small("hello");
  EXPECT_EQ(ReadAll(small, 5), "hello");
  StringBody big("hello!");
  EXPECT_FALSE(ReadAll(big, 5));
}

TEST(Request, HeaderIgnoresLetterCase) {
  Request req;
  req.headers = {{"Content-Type", "a"}, {"content-type", "b"}};
  EXPECT_EQ(req.Header("CONTENT-TYPE"), "a");
  EXPECT_FALSE(req.Header("Origin"));
}

}  // namespace
}  // namespace dormel::server
