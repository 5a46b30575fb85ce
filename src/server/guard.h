#pragma once

// What every request must show before its body is read: a Host and Origin of this dashboard, and
// a body within its route's limit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dormel::server {

inline constexpr uint64_t kMaxBodyBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxJsonBodyBytes = uint64_t{64} << 10;

// A body limit of one route, below the guard's general one.
struct BodyCap {
  std::string method;
  std::string path;
  uint64_t maxBody;
};

// What a request must show in its headers before any of its body is read: a Host naming this
// program, on a POST no Origin but this program's own, and a body within its route's limit.
struct Guard {
  std::vector<std::string> hosts;    // accepted Host values, letter case ignored
  std::vector<std::string> origins;  // accepted Origin values on a POST
  uint64_t maxBody = kMaxBodyBytes;  // for every route without a cap of its own
  std::vector<BodyCap> caps;
};

// The guard for the dashboard on 127.0.0.1 at `port`.
Guard LoopbackGuard(uint16_t port);

struct Refusal {
  unsigned status;
  std::string message;
};

// The most body bytes that a request for `path` may send.
uint64_t BodyLimit(const Guard& g, std::string_view method, std::string_view path);

// Nothing when the request may go on; else the status and message of the refusal. A body of
// unknown length (chunked) is held to the limit while it is read.
std::optional<Refusal> Admit(const Guard& g, std::string_view method, std::string_view path,
                             std::optional<std::string_view> host, std::optional<std::string_view> origin,
                             std::optional<uint64_t> contentLength);

std::string BodyTooLargeMessage(uint64_t limit);

}  // namespace dormel::server
