#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "server/guard.h"
#include "server/http.h"

namespace dormel::server {

// A TCP listener claimed up front. Connections that arrive before Serve wait in its queue.
class Listener {
 public:
  // Binds and listens on an IPv4 or IPv6 address. Fails when the port is held by anyone else.
  static base::Result<std::unique_ptr<Listener>> Open(const std::string& address, uint16_t port);
  ~Listener();

  uint16_t Port() const;

  // Accepts connections and serves the requests of each on a thread of its own, several at
  // once, with no time-outs. Every request passes `guard` before its body is read. Returns
  // after Stop, or with an error when accepting fails for good.
  base::Status Serve(HandlerFunc handler, Guard guard);

  // Ends Serve and every open connection and waits for their threads.
  void Stop();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dormel::server
