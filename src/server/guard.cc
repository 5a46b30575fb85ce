#include "server/guard.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/format.h"
#include "server/http.h"

namespace dormel::server {

Guard LoopbackGuard(uint16_t port) {
  Guard g;
  for (const char* name : {"127.0.0.1", "localhost"}) {
    g.hosts.push_back(fmt::format("{}:{}", name, port));
    g.origins.push_back(fmt::format("http://{}:{}", name, port));
  }
  return g;
}

std::string BodyTooLargeMessage(uint64_t limit) {
  if (limit % (1 << 20) == 0) return fmt::format("request body larger than {} MiB", limit >> 20);
  if (limit % (1 << 10) == 0) return fmt::format("request body larger than {} KiB", limit >> 10);
  return fmt::format("request body larger than {} bytes", limit);
}

uint64_t BodyLimit(const Guard& g, std::string_view method, std::string_view path) {
  for (const auto& c : g.caps) {
    if (c.method == method && c.path == path) return std::min(c.maxBody, g.maxBody);
  }
  return g.maxBody;
}

std::optional<Refusal> Admit(const Guard& g, std::string_view method, std::string_view path,
                             std::optional<std::string_view> host, std::optional<std::string_view> origin,
                             std::optional<uint64_t> contentLength) {
  auto listed = [](const std::vector<std::string>& list, std::string_view v) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return base::EqualFoldASCII(s, v); });
  };
  if (!host || !listed(g.hosts, *host)) {
    return Refusal{403, fmt::format("host {} not allowed", base::Quote(host.value_or("")))};
  }
  if (method == "POST" && origin && !listed(g.origins, *origin)) {
    return Refusal{403, fmt::format("origin {} not allowed", base::Quote(*origin))};
  }
  uint64_t limit = BodyLimit(g, method, path);
  if (contentLength && *contentLength > limit) return Refusal{413, BodyTooLargeMessage(limit)};
  return std::nullopt;
}

}  // namespace dormel::server
