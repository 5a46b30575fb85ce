#pragma once

// The TCP side of the local web server: the listening socket, the connections it holds and
// how long each may keep it waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "server/guard.h"
#include "server/http.h"

namespace dormel::server {

// How long a connection may keep the server waiting, and how many it holds at once.
struct ConnectionLimits {
  std::chrono::milliseconds headTimeout{10'000};  // for a whole request head, from the first wait for it
  std::chrono::milliseconds idleGap{10'000};      // for each pause within a body or an answer
  size_t maxConnections = 128;
};

// A TCP listener claimed up front. Connections that arrive before Serve wait in its queue.
class Listener {
 public:
  // Binds and listens on an IPv4 or IPv6 address. Fails when the port is held by anyone else.
  static base::Result<std::unique_ptr<Listener>> Open(const std::string& address, uint16_t port);
  ~Listener();

  uint16_t Port() const;

  // Accepts connections and serves the requests of each on a thread of its own, several at
  // once. Every request passes `guard` before its body is read. A connection whose head or
  // body stalls past `limits` is closed. At the cap, a new connection takes the place of the
  // one that has waited longest for a request head, which is answered 503; when every
  // connection is busy with a request, the new one is answered 503. Returns after Stop, or with
  // an error when accepting fails for good.
  base::Result<void> Serve(HandlerFunc handler, Guard guard, ConnectionLimits limits = {});

  // Ends Serve and every open connection and waits for their threads.
  void Stop();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dormel::server
