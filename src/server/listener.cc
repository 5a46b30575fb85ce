#include "server/listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/format.h"
#include "base/time.h"
#include "server/internal/listener_detail.h"
#include "server/internal/respond.h"

namespace dormel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// One accepted connection, alive while its thread serves it.
struct Connection {
  explicit Connection(Tcp::socket s) : sock(std::move(s)), fd(sock.native_handle()) {}
  Tcp::socket sock;
  const Tcp::socket::native_handle_type fd;
  std::atomic<bool> ended{false};    // set from outside: its next wait gives up
  std::atomic<bool> gaveWay{false};  // ended to make room at the cap: answered 503, not dropped
  Clock::time_point waitingSince;    // guarded by Impl::mu; kBusy while a request is served
};

constexpr Clock::time_point kBusy = Clock::time_point::max();

struct Listener::Impl {
  asio::io_context io;
  Tcp::acceptor acceptor{io};
  bool stopping = false;  // guarded by mu
  std::mutex mu;
  std::condition_variable changed;
  std::list<Connection> open;  // each with a thread serving it
  size_t live = 0;             // of those, the ones not ended
  size_t givingWay = 0;        // of those, the ones being told that they gave way
  bool serving = false;
  Tcp::endpoint local;
};

namespace {

constexpr uint32_t kHeaderLimit = 1 << 20;
constexpr size_t kDrainLimit = 256 << 10;  // unread body bytes skipped to keep a connection
// How many connections that gave way are answered 503 at once; beyond that, under a flood, they
// are closed without a word, so that the threads and sockets held stay bounded.
constexpr size_t kGivingWayLimit = 64;

std::string_view View(beast::string_view v) { return {v.data(), v.size()}; }

// The connection's socket as Beast reads and writes it: every wait for the client ends at a
// deadline, or as soon as the connection is ended from outside.
class TimedStream {
 public:
  explicit TimedStream(Connection& c) : c_(c) {
    beast::error_code ec;
    c_.sock.non_blocking(true, ec);
  }

  // Waits, all together, last until `t`.
  void Deadline(Clock::time_point t) {
    deadline_ = t;
    gap_ = {};
  }
  // Each wait lasts at most `gap`.
  void Gap(std::chrono::milliseconds gap) { gap_ = gap; }

  template <class Buffers>
  size_t read_some(const Buffers& b, beast::error_code& ec) {
    return Transfer(
        true, [&] { return c_.sock.read_some(b, ec); }, ec);
  }
  template <class Buffers>
  size_t read_some(const Buffers& b) {
    return orThrow([&](beast::error_code& ec) { return read_some(b, ec); });
  }
  template <class Buffers>
  size_t write_some(const Buffers& b, beast::error_code& ec) {
    return Transfer(
        false, [&] { return c_.sock.write_some(b, ec); }, ec);
  }
  template <class Buffers>
  size_t write_some(const Buffers& b) {
    return orThrow([&](beast::error_code& ec) { return write_some(b, ec); });
  }

 private:
  template <class Op>
  size_t Transfer(bool in, Op op, beast::error_code& ec) {
    Clock::time_point until = gap_.count() ? Clock::now() + gap_ : deadline_;
    for (;;) {
      ec = {};
      size_t n = op();
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!Wait(in, until, ec)) return 0;
    }
  }

  template <class Op>
  static size_t OrThrow(Op op) {
    beast::error_code ec;
    size_t n = op(ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  bool Wait(bool in, Clock::time_point until, beast::error_code& ec) {
    for (;;) {
      if (c_.ended) {
        ec = asio::error::operation_aborted;
        return false;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) {
        ec = asio::error::timed_out;
        return false;
      }
      beast::error_code failed;
      if (WaitReady(c_.fd, in, std::min(left, kWakeSlice), failed)) return true;
      if (failed) {
        ec = failed;
        return false;
      }
    }
  }

  Connection& c_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::chrono::milliseconds gap_{};
};

std::string HttpDate() {
  base::Civil c =
      base::ToCivil(base::Time{std::chrono::time_point_cast<base::Nanos>(std::chrono::system_clock::now())});
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", base::WeekdayAbbrev(c.weekday), c.day,
                     base::MonthAbbrev(c.month), c.year, c.hour, c.minute, c.second);
}

// The body of the request being served, read from the connection as the handler asks for it.
class ConnectionBody : public Body {
 public:
  ConnectionBody(TimedStream& s, beast::flat_buffer& buf, http::request_parser<http::buffer_body>& p)
      : s_(s), buf_(buf), p_(p) {
    auto expect = p.get().find(http::field::expect);
    expectContinue_ = p.get().version() >= 11 && expect != p.get().end() &&
                      base::EqualFoldASCII(View(expect->value()), "100-continue");
  }

  base::Result<size_t> Read(std::span<char> into) override {
    if (p_.is_done() || into.empty()) return 0;
    if (failed_) return base::Fail(failure_);
    beast::error_code ec;
    if (expectContinue_ && !continued_) {
      continued_ = true;
      http::response<http::empty_body> cont{http::status::continue_, p_.get().version()};
      http::write(s_, cont, ec);
      if (ec) return Fail(ec);
    }
    auto& b = p_.get().body();
    b.data = into.data();
    b.size = into.size();
    http::read(s_, buf_, p_, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return Fail(ec);
    return into.size() - b.size;
  }

  // Skips what the handler left unread, up to `limit` bytes; true when the whole body is gone.
  bool Drain(size_t limit) {
    if (expectContinue_ && !continued_) return false;
    char scratch[16384];
    for (size_t seen = 0; !p_.is_done() && seen <= limit;) {
      auto got = Read(scratch);
      if (!got) return false;
      seen += *got;
    }
    return p_.is_done();
  }

  bool Failed() const { return failed_; }
  bool TooLarge() const { return tooLarge_; }

 private:
  std::unexpected<base::Error> Fail(const beast::error_code& ec) {
    failed_ = true;
    tooLarge_ = ec == http::error::body_limit;
    failure_ = "reading request body: " + ec.message();
    return base::Fail(failure_);
  }

  TimedStream& s_;
  beast::flat_buffer& buf_;
  http::request_parser<http::buffer_body>& p_;
  bool expectContinue_ = false;
  bool continued_ = false;
  bool failed_ = false;
  bool tooLarge_ = false;
  std::string failure_;
};

template <class Stream>
void WriteResponse(Stream& s, Response& res, unsigned version, bool head, bool keepAlive, beast::error_code& ec) {
  http::response<http::string_body> out{static_cast<http::status>(res.status), version};
  out.set(http::field::date, HttpDate());
  if (!res.contentType.empty()) out.set(http::field::content_type, res.contentType);
  for (const auto& [k, v] : res.headers) out.set(k, v);
  out.body() = std::move(res.body);
  out.prepare_payload();
  out.keep_alive(keepAlive);
  if (head) {
    http::response_serializer<http::string_body> sr{out};
    http::write_header(s, sr, ec);
  } else {
    http::write(s, out, ec);
  }
}

// Closes the sending side and reads what the client still sends for a moment, so that the
// answer is not lost to a reset.
void Linger(Tcp::socket& s) {
  beast::error_code ec;
  s.shutdown(Tcp::socket::shutdown_send, ec);
  s.non_blocking(true, ec);
  char scratch[16384];
  size_t seen = 0;
  auto until = std::chrono::steady_clock::now() + 500ms;
  while (seen < kDrainLimit && std::chrono::steady_clock::now() < until) {
    size_t n = s.read_some(asio::buffer(scratch), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    if (ec) break;
    seen += n;
  }
}

// A request whose head cannot be read: 400 (431 for an oversized head) when it was not the
// client that went away.
void RefuseHead(TimedStream& s, Tcp::socket& sock, const beast::error_code& ec) {
  static const auto& httpCategory = beast::http::make_error_code(http::error::bad_target).category();
  if (ec.category() != httpCategory || ec == http::error::end_of_stream || ec == http::error::partial_message) return;
  Response res;
  bool tooBig = ec == http::error::header_limit;
  res.status = tooBig ? 431 : 400;
  res.contentType = "text/plain; charset=utf-8";
  res.body = tooBig ? "431 Request Header Fields Too Large" : "400 Bad Request";
  beast::error_code wec;
  WriteResponse(s, res, 11, false, false, wec);
  if (!wec) Linger(sock);
}

Request RequestOf(const http::request<http::buffer_body>& msg) {
  Request req;
  req.method = std::string(View(msg.method_string()));
  std::string_view target = View(msg.target());
  if (target.starts_with("http://") || target.starts_with("https://")) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& f : msg) req.headers.emplace_back(std::string(View(f.name_string())), std::string(View(f.value())));
  return req;
}

// A connection that waited for a request head has given way to a newer one: it is told so with
// the same 503, and whatever its client still sends is read for a moment, so that the answer is
// not lost to a reset.
void GiveWay(Tcp::socket& s) {
  beast::error_code ec;
  s.non_blocking(false, ec);
  Response res;
  WriteErr(res, 503, "too many connections");
  WriteResponse(s, res, 11, false, false, ec);
  if (!ec) Linger(s);
}

// Marks the connection as waiting for a request head (from its accept, or from its last answer),
// or as busy with one; false when it was ended meanwhile.
bool Mark(Listener::Impl& impl, Connection& c, Clock::time_point since) {
  std::lock_guard lock(impl.mu);
  c.waitingSince = since;
  return !c.ended;
}

void ServeConnection(Listener::Impl& impl, Connection& c, const HandlerFunc& handler, const Guard& guard,
                     const ConnectionLimits& limits) {
  TimedStream s(c);
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::buffer_body> p;
    p.header_limit(kHeaderLimit);
    // Held to the guard's limit once the head has passed it.
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    s.Deadline(Clock::now() + limits.headTimeout);
    http::read_header(s, buf, p, ec);
    if (c.gaveWay) return GiveWay(c.sock);
    if (ec) return RefuseHead(s, c.sock, ec);
    if (!Mark(impl, c, kBusy)) return c.gaveWay ? GiveWay(c.sock) : void();
    s.Gap(limits.idleGap);

    Request req = RequestOf(p.get());
    bool head = p.get().method() == http::verb::head;
    std::optional<uint64_t> length;
    if (auto n = p.content_length()) length = *n;
    Response res;
    bool close = false;
    uint64_t limit = BodyLimit(guard, req.method, req.path);
    if (auto refusal = Admit(guard, req.method, req.path, req.Header("Host"), req.Header("Origin"), length)) {
      WriteErr(res, refusal->status, "{}", refusal->message);
      close = !p.is_done();
    } else {
      p.body_limit(limit);
      ConnectionBody body(s, buf, p);
      req.body = &body;
      handler(req, res);
      if (body.TooLarge()) {
        res = Response{};
        WriteErr(res, 413, "{}", BodyTooLargeMessage(limit));
        close = true;
      } else if (body.Failed() || !p.is_done()) {
        close = body.Failed() || !body.Drain(kDrainLimit);
      }
    }
    bool keepAlive = p.get().keep_alive() && !close;
    WriteResponse(s, res, p.get().version(), head, keepAlive, ec);
    if (ec) return;
    if (!keepAlive) return Linger(c.sock);
    if (!Mark(impl, c, Clock::now())) return;
  }
}

// Every connection is busy with a request: a short 503, and the socket is closed at once.
// Whatever the client sent by now is read first, so that the close does not reset the answer.
void RefuseBusy(Tcp::socket& s) {
  beast::error_code ec;
  s.non_blocking(true, ec);
  Response res;
  WriteErr(res, 503, "too many connections");
  char scratch[16384];
  size_t seen = 0;
  auto discard = [&] {
    for (size_t n = 1; n > 0 && seen < kDrainLimit; seen += n) n = s.read_some(asio::buffer(scratch), ec);
  };
  discard();
  // A fresh socket's send buffer takes the few bytes at once; a client that cannot take them
  // gets nothing.
  WriteResponse(s, res, 11, false, false, ec);
  s.shutdown(Tcp::socket::shutdown_send, ec);
  discard();
}

// Makes room for one more connection: true when there is room or the longest wait for a
// request head has been ended for it.
bool Room(Listener::Impl& impl, const ConnectionLimits& limits) {
  if (impl.live < limits.maxConnections) return true;
  Connection* oldest = nullptr;
  for (auto& c : impl.open) {
    if (c.ended || c.waitingSince == kBusy) continue;
    if (!oldest || c.waitingSince < oldest->waitingSince) oldest = &c;
  }
  if (!oldest) return false;
  oldest->ended = true;
  --impl.live;
  if (impl.givingWay < kGivingWayLimit) {
    oldest->gaveWay = true;  // its thread notices within a wake slice and answers it 503
    ++impl.givingWay;
  } else {
    ShutdownBoth(oldest->fd);
  }
  return true;
}

bool Transient(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == asio::error::interrupted || ec == asio::error::would_block;
}

}  // namespace

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() { Stop(); }

base::Result<std::unique_ptr<Listener>> Listener::Open(const std::string& address, uint16_t port) {
  auto fail = [&](const beast::error_code& ec) {
    return base::Fail(fmt::format("listen tcp {}:{}: {}", address, port, ec.message()));
  };
  try {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    Tcp::endpoint ep(asio::ip::make_address(address, ec), port);
    if (ec) return fail(ec);
    impl->acceptor.open(ep.protocol(), ec);
    if (ec) return fail(ec);
    CloseOnExec(impl->acceptor.native_handle());
    ClaimPort(impl->acceptor);
    impl->acceptor.bind(ep, ec);
    if (ec) return fail(ec);
    impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec);
    impl->local = impl->acceptor.local_endpoint(ec);
    if (ec) return fail(ec);
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
  } catch (const std::exception& e) {
    return base::Fail(fmt::format("listen tcp {}:{}: {}", address, port, e.what()));
  }
}

uint16_t Listener::Port() const { return impl_->local.port(); }

base::Result<void> Listener::Serve(HandlerFunc handler, Guard guard, ConnectionLimits limits) {
  Impl* impl = impl_.get();
  {
    std::lock_guard lock(impl->mu);
    if (impl->stopping) return {};
    impl->serving = true;
  }
  auto done = [impl] {
    std::lock_guard lock(impl->mu);
    impl->serving = false;
    impl->changed.notify_all();
  };
  struct Shared {
    HandlerFunc handler;
    Guard guard;
    ConnectionLimits limits;
  };
  auto shared = std::make_shared<const Shared>(std::move(handler), std::move(guard), limits);
  auto backoff = 5ms;
  for (;;) {
    Tcp::socket s(impl->io);
    beast::error_code ec;
    impl->acceptor.accept(s, ec);
    if (ec) {
      {
        std::lock_guard lock(impl->mu);
        if (impl->stopping) break;
      }
      if (Transient(ec)) {
        std::this_thread::sleep_for(backoff);
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, 1s);
        continue;
      }
      done();
      return base::Fail(fmt::format("accept tcp: {}", ec.message()));
    }
    backoff = 5ms;
    CloseOnExec(s.native_handle());
    s.set_option(Tcp::no_delay(true), ec);
    std::unique_lock lock(impl->mu);
    if (impl->stopping) break;
    if (!Room(*impl, shared->limits)) {
      lock.unlock();
      RefuseBusy(s);
      continue;
    }
    auto conn = impl->open.emplace(impl->open.end(), std::move(s));
    conn->waitingSince = Clock::now();
    ++impl->live;
    lock.unlock();
    auto run = [impl, shared, conn] {
      try {
        ServeConnection(*impl, *conn, shared->handler, shared->guard, shared->limits);
      } catch (...) {
        // A failure inside one connection ends that connection only.
      }
      std::lock_guard lock(impl->mu);
      if (!conn->ended) --impl->live;
      if (conn->gaveWay) --impl->givingWay;
      impl->open.erase(conn);
      impl->changed.notify_all();
    };
    try {
      std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection is dropped.
      std::lock_guard relock(impl->mu);
      if (!conn->ended) --impl->live;
      impl->open.erase(conn);
    }
  }
  done();
  return {};
}

void Listener::Stop() {
  Impl* impl = impl_.get();
  if (!impl || !impl->acceptor.is_open()) return;
  {
    std::lock_guard lock(impl->mu);
    impl->stopping = true;
    for (auto& c : impl->open) {
      c.ended = true;
      ShutdownBoth(c.fd);
    }
  }
  beast::error_code ec;
  {
    Tcp::socket wake(impl->io);  // ends a blocked accept
    wake.connect(impl->local, ec);
  }
  std::unique_lock lock(impl->mu);
  impl->changed.wait(lock, [impl] { return impl->open.empty() && !impl->serving; });
  lock.unlock();
  impl->acceptor.close(ec);
}

}  // namespace dormel::server
