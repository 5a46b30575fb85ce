#include "server/listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
    sock_.non_blocking(true);
  }
  void Send(const std::string& bytes) {
    sock_.non_blocking(false);
    asio::write(sock_, asio::buffer(bytes));
    sock_.non_blocking(true);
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
        closed_ = true;
        break;
      }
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
  void Start() {
    Guard guard = LoopbackGuard(port_);
    guard.maxBody = 1000;
    server_ = std::thread([this, guard] {
      auto st = listener_->Serve(
          [this](Request& req, Response& res) {
            ++calls_;
            res.contentType = "text/plain";
            std::string body;
            if (req.path == "/echo") {
              auto all = ReadAll(*req.body, 1 << 20);
              body = all ? *all : "read failed: " + all.error().message;
            }
            res.body = req.method + " " + req.path + " [" + body + "]";
          },
          guard);
      EXPECT_TRUE(st);
    });
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    if (server_.joinable()) server_.join();
  }
  std::string Get(const std::string& method, const std::string& path, const std::string& extra = "") {
    return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}\r\n", method, path, host_, extra);
  }

  std::unique_ptr<Listener> listener_;
  uint16_t port_ = 0;
  std::string host_;
  std::thread server_;
  std::atomic<int> calls_{0};
};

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
      {"POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 500\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {fmt::format("POST /echo HTTP/1.1\r\nHost: {}\r\nOrigin: http://evil.example\r\nContent-Length: 500\r\n\r\n", host_),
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
  c.Send(fmt::format("POST /echo HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n{}\r\n258\r\n{}\r\n0\r\n\r\n",
                     host_, chunk, chunk));
  std::string got = c.Receive();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 413 Payload Too Large")) << got;
  EXPECT_TRUE(got.ends_with("{\"error\":\"request body larger than 1000 bytes\"}\n")) << got;
}

TEST_F(ListenerTest, ExpectContinueGetsItsInterimAnswer) {
  Start();
  Client c(port_);
  c.Send(Get("POST", "/echo", "Content-Length: 5\r\nExpect: 100-continue\r\nConnection: close\r\n"));
  EXPECT_EQ(c.Receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  c.Send("hello");
  std::string got = c.Receive();
  EXPECT_TRUE(got.ends_with("POST /echo [hello]")) << got;
}

TEST_F(ListenerTest, UnreadSmallBodyKeepsTheConnection) {
  Start();
  Client c(port_);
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
  server_.join();
  c.Receive();
  EXPECT_TRUE(c.Closed());
}

}  // namespace
}  // namespace dormel::server
