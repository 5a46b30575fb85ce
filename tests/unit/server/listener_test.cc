/*
 * Runs a real listener on a loopback port and talks raw HTTP to it, so that framing, limits,
 * time-outs and shutdown are seen as bytes on a socket. The fixture opens the listener before a
 * test begins; Start then serves on a thread of its own with an echoing handler, and Clients
 * collect what comes back. The test thread and the serving side share the listener and the call
 * counter, so TearDown stops the one and joins the other.
 */
#include "server/listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace dormel::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A client on a real socket that reads until the server closes or a deadline passes.
class Client {
 public:
  explicit Client(uint16_t port) : sock_(io_) {
    sock_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Non-blocking from here on, so that Receive can poll and keep its deadline; a blocking read
    // would hang on a silent server.
    sock_.non_blocking(true);
  }
  // Errors are left to the reading side: the server may have closed already.
  void Send(const std::string& bytes) {
    boost::system::error_code ec;
    // Blocking during the write, since on a non-blocking socket asio::write fails with would_block
    // once the send buffer is full.
    sock_.non_blocking(false, ec);
    asio::write(sock_, asio::buffer(bytes), ec);
    sock_.non_blocking(true, ec);
  }
  // Everything received until `stop` shows up in it, the server closes, or two seconds pass.
  std::string Receive(const std::string& stop = "") {
    auto until = std::chrono::steady_clock::now() + 2s;
    char buf[65536];
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      size_t n = sock_.read_some(asio::buffer(buf), ec);
      if (ec == asio::error::would_block) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (ec) {
        // A reset counts as closed just like a clean end of stream. When the deadline passes the
        // flag stays false, which is how a test tells a close from silence.
        closed_ = true;
        break;
      }
      // Kept across calls, so a later Receive returns the earlier answers too.
      got_.append(buf, n);
      if (!stop.empty() && got_.find(stop) != std::string::npos) break;
    }
    return got_;
  }
  bool Closed() const { return closed_; }

 private:
  asio::io_context io_;
  tcp::socket sock_;
  std::string got_;
  bool closed_ = false;
};

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = Listener::Open("127.0.0.1", 0);
    ASSERT_TRUE(l) << l.error().message;
    listener_ = std::move(*l);
    port_ = listener_->Port();
    host_ = fmt::format("127.0.0.1:{}", port_);
  }
  // Small limits let short bodies cross them. The guard is copied into the thread's lambda because
  // the local one is gone once Start returns.
  void Start(ConnectionLimits limits = {}) {
    Guard guard = LoopbackGuard(port_);
    guard.maxBody = 1000;
    guard.caps = {{"POST", "/small", 100}};
    server_ = std::thread([this, guard, limits] {
      auto st = listener_->Serve(
          [this](Request& req, Response& res) {
            ++calls_;
            res.contentType = "text/plain";
            std::string body;
            if (req.path == "/echo" || req.path == "/small") {
              // One MiB lies far above the guard's 1000 and 100 bytes, so ReadAll's own limit does
              // not come into play. Other paths leave the body unread.
              auto all = ReadAll(*req.body, 1 << 20);
              body = all ? *all : "read failed: " + all.error().message;
            }
            res.body = req.method + " " + req.path + " [" + body + "]";
          },
          guard, limits);
      EXPECT_TRUE(st);
    });
  }
  // Stop has to come before join, because the thread runs until Serve returns. The checks cover a
  // failed Open, tests that do not call Start, and StopEndsIdleConnections, which joins by itself.
  void TearDown() override {
    if (listener_) listener_->Stop();
    if (server_.joinable()) server_.join();
  }
  // Builds the head for any method. The extra text must be whole header lines ending in CRLF,
  // because the CRLF after it closes the head; callers append a body themselves.
  std::string Get(const std::string& method, const std::string& path, const std::string& extra = "") {
    return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}\r\n", method, path, host_, extra);
  }

  std::unique_ptr<Listener> listener_;
  uint16_t port_ = 0;
  std::string host_;
  std::thread server_;
  std::atomic<int> calls_{0};
};

TEST_F(ListenerTest, DatesEachAnswerInGmt) {
  Start();
  auto httpDate = [](std::time_t t) { return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(t)); };
  // The server's clock, not time(), which reads a coarser one that can lag it across a second.
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  std::time_t before = now();
  Client c(port_);
  c.Send(Get("GET", "/x", "Connection: close\r\n"));
  std::string got = c.Receive();
  std::time_t after = now();
  size_t at = got.find("\r\nDate: ");
  ASSERT_NE(at, std::string::npos) << got;
  // Skips the 8 characters of CRLF and "Date: ".
  at += 8;
  std::string date = got.substr(at, got.find("\r\n", at) - at);
  bool within = false;
  // Accepts any second from before to after, so a clock that ticks over during the request does
  // not fail the test.
  for (std::time_t t = before; t <= after; ++t) within = within || date == httpDate(t);
  EXPECT_TRUE(within) << date << " is not " << httpDate(before) << " or up to " << httpDate(after);
}

TEST_F(ListenerTest, HeadKeepsTheHeadersAndDropsTheBody) {
  Start();
  Client c(port_);
  c.Send(Get("GET", "/x") + Get("HEAD", "/x", "Connection: close\r\n"));
  std::string got = c.Receive();
  EXPECT_TRUE(c.Closed());
  size_t first = got.find("HTTP/1.1 200 OK");
  size_t second = got.find("HTTP/1.1 200 OK", first + 1);
  ASSERT_NE(second, std::string::npos) << got;
  EXPECT_NE(got.find("Content-Length: 9\r\n\r\nGET /x []"), std::string::npos) << got;
  std::string head = got.substr(second);
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos) << head;  // "HEAD /x []"
  // Ending at the blank line shows that no body followed, although Content-Length announces 10
  // bytes.
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  EXPECT_EQ(calls_, 2);
}

TEST_F(ListenerTest, RefusalsComeBeforeTheBodyIsRead) {
  Start();
  struct Case {
    std::string head;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 500\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {fmt::format("POST /echo HTTP/1.1\r\nHost: {}\r\nOrigin: http://evil.example\r\nContent-Length: 500\r\n\r\n",
                   host_),
       "HTTP/1.1 403 Forbidden"},
      {fmt::format("POST /echo HTTP/1.1\r\nHost: {}\r\nContent-Length: 1001\r\n\r\n", host_),
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    client.Send(c.head);  // the body never comes
    std::string got = client.Receive();
    EXPECT_TRUE(got.starts_with(c.want)) << got;
    EXPECT_NE(got.find("Content-Type: application/json\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n\r\n{\"error\":"), std::string::npos) << got;
    EXPECT_TRUE(client.Closed());
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(ListenerTest, ChunkedBodyPastTheLimitIs413) {
  Start();
  Client c(port_);
  std::string chunk(600, 'a');
  // Hex 258 is 600, so the two chunks make 1200 bytes and cross the limit of 1000 in the second.
  // Without a Content-Length the excess shows up while reading, and the client must get the 413
  // whatever the handler wrote.
  c.Send(fmt::format(
      "POST /echo HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n{}\r\n258\r\n{}\r\n0\r\n\r\n", host_,
      chunk, chunk));
  std::string got = c.Receive();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 413 Payload Too Large")) << got;
  EXPECT_TRUE(got.ends_with("{\"error\":\"request body larger than 1000 bytes\"}\n")) << got;
}

TEST_F(ListenerTest, ARouteCapIsHeldBeforeAndWhileTheBodyIsRead) {
  Start();
  std::string chunk(60, 'a');
  // Hex 3c is 60: two chunks make 120 bytes against the route's 100, though the general limit of
  // 1000 would let them pass.
  const std::vector<std::string> requests = {
      Get("POST", "/small", "Content-Length: 101\r\n"),  // the body never comes
      fmt::format(
          "POST /small HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n3c\r\n{}\r\n3c\r\n{}\r\n0\r\n\r\n",
          host_, chunk, chunk),
  };
  for (const auto& r : requests) {
    Client c(port_);
    c.Send(r);
    std::string got = c.Receive();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 413 Payload Too Large")) << got;
    EXPECT_TRUE(got.ends_with("{\"error\":\"request body larger than 100 bytes\"}\n")) << got;
  }
  Client c(port_);
  c.Send(Get("POST", "/small", "Content-Length: 100\r\nConnection: close\r\n") + std::string(100, 'b'));
  EXPECT_TRUE(c.Receive().ends_with("POST /small [" + std::string(100, 'b') + "]"));
}

TEST_F(ListenerTest, ExpectContinueGetsItsInterimAnswer) {
  Start();
  Client c(port_);
  c.Send(Get("POST", "/echo", "Content-Length: 5\r\nExpect: 100-continue\r\nConnection: close\r\n"));
  EXPECT_EQ(c.Receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  // The body is held back until the interim answer has come. The text received next holds both
  // answers, hence ends_with.
  c.Send("hello");
  std::string got = c.Receive();
  EXPECT_TRUE(got.ends_with("POST /echo [hello]")) << got;
}

TEST_F(ListenerTest, UnreadSmallBodyKeepsTheConnection) {
  Start();
  Client c(port_);
  // The handler ignores abc, so the server has to drop those 3 bytes itself; left in the stream,
  // they would turn the next request line into abcGET.
  c.Send(Get("POST", "/ignore", "Content-Length: 3\r\n") + "abc" + Get("GET", "/next", "Connection: close\r\n"));
  std::string got = c.Receive();
  EXPECT_NE(got.find("POST /ignore []"), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("GET /next []")) << got;
}

TEST_F(ListenerTest, MalformedRequestIs400) {
  Start();
  Client c(port_);
  c.Send("NOT HTTP AT ALL\r\n\r\n");
  EXPECT_TRUE(c.Receive().starts_with("HTTP/1.1 400 Bad Request"));
  EXPECT_EQ(calls_, 0);
}

TEST_F(ListenerTest, ConnectionsQueuedBeforeServingAreServed) {
  Client c(port_);
  c.Send(Get("GET", "/early", "Connection: close\r\n"));
  // Open already listens, so the connect succeeds and the request waits in the system's queue
  // before Serve runs.
  std::this_thread::sleep_for(100ms);
  Start();
  EXPECT_TRUE(c.Receive().ends_with("GET /early []"));
}

TEST_F(ListenerTest, AHeldPortCannotBeClaimed) {
  auto second = Listener::Open("127.0.0.1", port_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message.starts_with(fmt::format("listen tcp 127.0.0.1:{}: ", port_)))
      << second.error().message;
}

TEST_F(ListenerTest, StopEndsIdleConnections) {
  Start();
  Client c(port_);
  c.Send(Get("GET", "/a"));
  c.Receive("GET /a []");
  listener_->Stop();  // the connection idles in keep-alive; Stop must not wait for it forever
  // Hangs the test if Serve does not return while the connection idles.
  server_.join();
  c.Receive();
  EXPECT_TRUE(c.Closed());
}

// 400 ms for both time-outs lies well above the 100 ms trickle and well below the two seconds that
// Receive waits.
ConnectionLimits Short(size_t maxConnections = 128) {
  return ConnectionLimits{std::chrono::milliseconds(400), std::chrono::milliseconds(400), maxConnections};
}

TEST_F(ListenerTest, StalledHeadsAndBodiesAreClosedWhileSteadyBodiesGoOn) {
  Start(Short());
  struct Case {
    std::string name;
    std::string head;     // sent at once
    std::string trickle;  // then one byte every 100 ms
    std::string want;     // found in the answer; "" when closed without one
  };
  const std::vector<Case> cases = {
      {"silent", "", "", ""},
      {"slow head", "", Get("GET", "/never"), ""},
      // The handler hears of the stall and still answers before the close.
      {"stalled body", Get("POST", "/echo", "Content-Length: 5\r\n") + "ab", "",
       "POST /echo [read failed: reading request body: "},
      // Eight pauses of 100 ms: longer than the head's time-out, each within the gap.
      {"steady body", Get("POST", "/echo", "Content-Length: 8\r\nConnection: close\r\n"), "12345678",
       "POST /echo [12345678]"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    if (!c.head.empty()) client.Send(c.head);
    // Eight bytes at most, so the slow head is still unfinished after 800 ms, twice the time-out.
    // Bytes sent after the server has closed do no harm, as Send drops the error.
    for (size_t i = 0; i < c.trickle.size() && i < 8; ++i) {
      std::this_thread::sleep_for(100ms);
      client.Send(c.trickle.substr(i, 1));
    }
    std::string got = client.Receive();  // two seconds at most
    EXPECT_TRUE(client.Closed()) << c.name;
    if (c.want.empty()) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
    }
  }
}

TEST_F(ListenerTest, AtTheCapTheLongestWaitGivesWay) {
  Start(Short(2));
  // The first client connects before the second and so has waited longer. The 50 ms pause gives
  // the server time to take both in, well short of their 400 ms time-out, before the third goes
  // over the cap of 2.
  Client first(port_), second(port_);
  std::this_thread::sleep_for(50ms);
  Client third(port_);
  third.Send(Get("GET", "/third", "Connection: close\r\n"));
  EXPECT_TRUE(third.Receive().ends_with("GET /third []"));
  // The one that gave way is told so, even when its request comes after.
  first.Send(Get("GET", "/first"));
  std::string got = first.Receive();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\n{\"error\":\"too many connections\"}\n")) << got;
  EXPECT_TRUE(first.Closed());
}

TEST_F(ListenerTest, WhenEveryConnectionIsBusyANewOneIs503) {
  // Ten seconds outlast the two that Receive waits, so no time-out frees a place while the third
  // client waits for its answer.
  Start(ConnectionLimits{10s, 10s, 2});
  Client a(port_), b(port_);
  // The interim answer shows that the handler reads the body: the connection is busy.
  for (Client* busy : {&a, &b}) {
    busy->Send(Get("POST", "/echo", "Content-Length: 10\r\nExpect: 100-continue\r\n"));
    ASSERT_EQ(busy->Receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  }
  Client c(port_);
  c.Send(Get("GET", "/c"));
  std::string got = c.Receive();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << got;
  EXPECT_NE(got.find("Content-Type: application/json\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\n{\"error\":\"too many connections\"}\n")) << got;
  EXPECT_TRUE(c.Closed());
  // The other busy client leaves its body unfinished; both are locals, so their sockets close
  // before TearDown stops the listener.
  a.Send("0123456789");  // the busy ones are served on
  EXPECT_TRUE(a.Receive("]").ends_with("POST /echo [0123456789]"));
}

}  // namespace
}  // namespace dormel::server
