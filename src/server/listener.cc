#include "server/listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "server/respond.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#endif

namespace dormel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

struct Listener::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  bool stopping = false;  // guarded by mu
  std::mutex mu;
  std::condition_variable changed;
  std::set<tcp::socket::native_handle_type> open;  // sockets of live connections
  size_t threads = 0;
  bool serving = false;
  tcp::endpoint local;
};

namespace {

constexpr uint32_t kHeaderLimit = 1 << 20;
constexpr size_t kDrainLimit = 256 << 10;  // unread body bytes skipped to keep a connection

std::string_view View(beast::string_view v) { return {v.data(), v.size()}; }

void CloseOnExec(tcp::socket::native_handle_type fd) {
#ifndef _WIN32
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
#else
  (void)fd;
#endif
}

void ShutdownBoth(tcp::socket::native_handle_type fd) {
#ifdef _WIN32
  ::shutdown(fd, SD_BOTH);
  // A blocking receive on another thread does not end with the shutdown alone.
  ::CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(fd)), nullptr);
#else
  ::shutdown(fd, SHUT_RDWR);
#endif
}

std::string HttpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The body of the request being served, read from the connection as the handler asks for it.
class ConnectionBody : public Body {
 public:
  ConnectionBody(tcp::socket& s, beast::flat_buffer& buf, http::request_parser<http::buffer_body>& p)
      : s_(s), buf_(buf), p_(p) {
    auto expect = p.get().find(http::field::expect);
    expectContinue_ = p.get().version() >= 11 && expect != p.get().end() && base::EqualFoldASCII(View(expect->value()), "100-continue");
  }

  base::Result<size_t> Read(std::span<char> into) override {
    if (p_.is_done() || into.empty()) return 0;
    if (failed_) return base::Fail(failure_);
    beast::error_code ec;
    if (expectContinue_ && !continued_) {
      continued_ = true;
      http::response<http::empty_body> cont{http::status::continue_, p_.get().version()};
      http::write(s_, cont, ec);
      if (ec) return fail(ec);
    }
    auto& b = p_.get().body();
    b.data = into.data();
    b.size = into.size();
    http::read(s_, buf_, p_, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return fail(ec);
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
  std::unexpected<base::Error> fail(const beast::error_code& ec) {
    failed_ = true;
    tooLarge_ = ec == http::error::body_limit;
    failure_ = "reading request body: " + ec.message();
    return base::Fail(failure_);
  }

  tcp::socket& s_;
  beast::flat_buffer& buf_;
  http::request_parser<http::buffer_body>& p_;
  bool expectContinue_ = false;
  bool continued_ = false;
  bool failed_ = false;
  bool tooLarge_ = false;
  std::string failure_;
};

void WriteResponse(tcp::socket& s, Response& res, unsigned version, bool head, bool keepAlive, beast::error_code& ec) {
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
void Linger(tcp::socket& s) {
  beast::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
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
void RefuseHead(tcp::socket& s, const beast::error_code& ec) {
  static const auto& httpCategory = beast::http::make_error_code(http::error::bad_target).category();
  if (ec.category() != httpCategory || ec == http::error::end_of_stream || ec == http::error::partial_message) return;
  Response res;
  bool tooBig = ec == http::error::header_limit;
  res.status = tooBig ? 431 : 400;
  res.contentType = "text/plain; charset=utf-8";
  res.body = tooBig ? "431 Request Header Fields Too Large" : "400 Bad Request";
  beast::error_code wec;
  WriteResponse(s, res, 11, false, false, wec);
  if (!wec) Linger(s);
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

void ServeConnection(tcp::socket& s, const HandlerFunc& handler, const Guard& guard) {
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::buffer_body> p;
    p.header_limit(kHeaderLimit);
    // Held to the guard's limit once the head has passed it.
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    http::read_header(s, buf, p, ec);
    if (ec) return RefuseHead(s, ec);

    Request req = RequestOf(p.get());
    bool head = p.get().method() == http::verb::head;
    std::optional<uint64_t> length;
    if (auto n = p.content_length()) length = *n;
    Response res;
    bool close = false;
    if (auto refusal = Admit(guard, req.method, req.Header("Host"), req.Header("Origin"), length)) {
      writeErr(res, refusal->status, "{}", refusal->message);
      close = !p.is_done();
    } else {
      p.body_limit(guard.maxBody);
      ConnectionBody body(s, buf, p);
      req.body = &body;
      handler(req, res);
      if (body.TooLarge()) {
        res = Response{};
        writeErr(res, 413, "{}", BodyTooLargeMessage(guard));
        close = true;
      } else if (body.Failed() || !p.is_done()) {
        close = body.Failed() || !body.Drain(kDrainLimit);
      }
    }
    bool keepAlive = p.get().keep_alive() && !close;
    WriteResponse(s, res, p.get().version(), head, keepAlive, ec);
    if (ec) return;
    if (!keepAlive) return Linger(s);
  }
}

bool Transient(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
         ec == asio::error::would_block;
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
    tcp::endpoint ep(asio::ip::make_address(address, ec), port);
    if (ec) return fail(ec);
    impl->acceptor.open(ep.protocol(), ec);
    if (ec) return fail(ec);
    CloseOnExec(impl->acceptor.native_handle());
#ifdef _WIN32
    // Nobody else may bind the port while it is ours.
    BOOL on = TRUE;
    ::setsockopt(impl->acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
#else
    // Connections of an earlier run left in TIME_WAIT must not block a restart.
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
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

base::Status Listener::Serve(HandlerFunc handler, Guard guard) {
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
  auto shared = std::make_shared<const std::pair<HandlerFunc, Guard>>(std::move(handler), std::move(guard));
  auto backoff = 5ms;
  for (;;) {
    auto s = std::make_unique<tcp::socket>(impl->io);
    beast::error_code ec;
    impl->acceptor.accept(*s, ec);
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
    auto handle = s->native_handle();
    {
      std::lock_guard lock(impl->mu);
      if (impl->stopping) break;
      impl->open.insert(handle);
      ++impl->threads;
    }
    CloseOnExec(handle);
    s->set_option(tcp::no_delay(true), ec);
    auto run = [impl, shared, handle, s = std::move(s)]() mutable {
      try {
        ServeConnection(*s, shared->first, shared->second);
      } catch (...) {
        // A failure inside one connection ends that connection only.
      }
      {
        std::lock_guard lock(impl->mu);
        impl->open.erase(handle);
      }
      s.reset();
      std::lock_guard lock(impl->mu);
      --impl->threads;
      impl->changed.notify_all();
    };
    try {
      std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection is dropped.
      std::lock_guard lock(impl->mu);
      impl->open.erase(handle);
      --impl->threads;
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
    for (auto h : impl->open) ShutdownBoth(h);
  }
  beast::error_code ec;
  {
    tcp::socket wake(impl->io);  // ends a blocked accept
    wake.connect(impl->local, ec);
  }
  std::unique_lock lock(impl->mu);
  impl->changed.wait(lock, [impl] { return impl->threads == 0 && !impl->serving; });
  lock.unlock();
  impl->acceptor.close(ec);
}

}  // namespace dormel::server
