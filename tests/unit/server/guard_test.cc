/*
 * Checks which requests Admit lets through, by running tables of cases against a loopback guard
 * for port 8091. A refusal is flattened to its status and message, an admission to the empty
 * string, so one comparison covers both outcomes. The first test varies Host, Origin and length
 * under the general limit; the second keeps an accepted Host and gives single routes caps of their
 * own.
 */
#include "server/guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dormel::server {
namespace {

TEST(Admit, HostOriginAndBodySize) {
  struct Case {
    std::string method;
    std::optional<std::string> host, origin;
    std::optional<uint64_t> length;
    std::string want;  // "" when admitted, else "status message"
  };
  // 67108864 bytes, written out instead of using kMaxBodyBytes, so a changed default limit fails
  // the rows at cap and cap + 1.
  const uint64_t cap = uint64_t{64} << 20;
  // The POST whose Host is evil.example also has a foreign Origin and cap + 1 bytes, yet expects
  // the host message, which fixes Host as the first check. A Host without its port is refused, and
  // a missing one is reported as empty.
  const std::vector<Case> cases = {
      {"GET", "127.0.0.1:8091", std::nullopt, std::nullopt, ""},
      {"GET", "localhost:8091", std::nullopt, std::nullopt, ""},
      {"GET", "LocalHost:8091", std::nullopt, std::nullopt, ""},
      {"POST", "127.0.0.1:8091", "http://127.0.0.1:8091", 10, ""},
      {"POST", "127.0.0.1:8091", "http://localhost:8091", 10, ""},
      {"POST", "127.0.0.1:8091", std::nullopt, cap, ""},
      {"GET", "127.0.0.1:8091", "http://evil.example", std::nullopt, ""},  // only POSTs are held to Origin
      {"GET", "evil.example:8091", std::nullopt, std::nullopt, R"(403 host "evil.example:8091" not allowed)"},
      {"GET", "127.0.0.1", std::nullopt, std::nullopt, R"(403 host "127.0.0.1" not allowed)"},
      {"GET", "127.0.0.1:80", std::nullopt, std::nullopt, R"(403 host "127.0.0.1:80" not allowed)"},
      {"GET", std::nullopt, std::nullopt, std::nullopt, R"(403 host "" not allowed)"},
      {"POST", "127.0.0.1:8091", "http://evil.example", 10, R"(403 origin "http://evil.example" not allowed)"},
      {"POST", "127.0.0.1:8091", "null", 10, R"(403 origin "null" not allowed)"},
      {"POST", "127.0.0.1:8091", "https://127.0.0.1:8091", 10, R"(403 origin "https://127.0.0.1:8091" not allowed)"},
      {"POST", "evil.example", "http://evil.example", cap + 1, R"(403 host "evil.example" not allowed)"},
      {"POST", "127.0.0.1:8091", std::nullopt, cap + 1, "413 request body larger than 64 MiB"},
  };
  Guard g = LoopbackGuard(8091);
  for (const auto& c : cases) {
    auto r = Admit(g, c.method, "/any", c.host, c.origin, c.length);
    std::string got = r ? std::to_string(r->status) + " " + r->message : "";
    EXPECT_EQ(got, c.want) << c.method << " " << c.host.value_or("-") << " " << c.origin.value_or("-");
  }
}

TEST(Admit, RoutesWithACapOfTheirOwn) {
  struct Case {
    std::string method, path;
    uint64_t length;
    std::string want;
  };
  const uint64_t json = kMaxJsonBodyBytes;
  // A cap matches method and exact path: with a GET or a trailing slash, 65537 bytes fall under
  // the 64 MiB limit and pass. The message gives 65536 as 64 KiB but 1001, no whole number of KiB,
  // in bytes.
  const std::vector<Case> cases = {
      {"POST", "/api/snooze", json, ""},
      {"POST", "/api/snooze", json + 1, "413 request body larger than 64 KiB"},
      {"POST", "/api/settings", json + 1, "413 request body larger than 64 KiB"},
      {"GET", "/api/snooze", json + 1, ""},  // the cap is the POST route's
      {"POST", "/api/snooze/", json + 1, ""},
      {"POST", "/api/upload", json + 1, ""},
      {"POST", "/odd", 1002, "413 request body larger than 1001 bytes"},
      {"POST", "/huge", kMaxBodyBytes + 1, "413 request body larger than 64 MiB"},  // never above the general limit
  };
  Guard g = LoopbackGuard(8091);
  g.caps = {{"POST", "/api/snooze", json},
            {"POST", "/api/settings", json},
            {"POST", "/odd", 1001},
            {"POST", "/huge", kMaxBodyBytes * 2}};
  for (const auto& c : cases) {
    auto r = Admit(g, c.method, c.path, "127.0.0.1:8091", std::nullopt, c.length);
    std::string got = r ? std::to_string(r->status) + " " + r->message : "";
    EXPECT_EQ(got, c.want) << c.method << " " << c.path << " " << c.length;
  }
}

}  // namespace
}  // namespace dormel::server
