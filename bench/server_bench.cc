// The HTTP side: the multipart parser's throughput, one status request through the routing
// handler in process, and the real program from its start to the first answered request.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "server/internal/multipart.h"
#include "server/server.h"
#include "support/temp_dir.h"

namespace dormel::server {
namespace {

namespace fs = std::filesystem;

void BM_MultipartParse(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::string body = "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.csv\"\r\n\r\n";
  std::string line = "2025-03-01,5:28,6:41,12:33,3:53,6:21,7:35\r\n";
  while (body.size() < size) body += line;
  body += "\r\n--b0undary--\r\n";
  for (auto _ : state) {
    StringBody b(body);
    auto form = multipart::ReadForm("multipart/form-data; boundary=b0undary", b, "file");
    benchmark::DoNotOptimize(form);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MultipartParse)->Arg(64 << 10)->Arg(16 << 20);

// A status as the scheduler builds it on calculated times, without the scheduler.
class StillScheduling : public scheduler::Controls {
 public:
  scheduler::Status CurrentStatus() override {
    scheduler::Status s;
    s.now = base::Now();
    s.region = "ae-dubai";
    s.source = timings::kCalculated;
    s.sourceNote = "astronomical approximation";
    s.today = timings::DayTimes{328, 401, 753, 953, 1101, 1175};
    s.warnings = std::vector<std::string>{"Running on CALCULATED times (unofficial)."};
    for (timings::DayTime p : timings::kPrayers) s.windows[std::string(timings::Name(p))] = {1741000000, 1741000240};
    return s;
  }
  scheduler::DayPlan Tomorrow() override { return {}; }
  void Snooze(base::Nanos) override {}
  void CancelSnooze() override {}
  void TestMute() override {}
  base::Result<void> UnmuteNow() override { return {}; }
  base::Result<void> MuteNow() override { return {}; }
  base::Result<scheduler::WindowInfo> SkipNext() override { return scheduler::WindowInfo{}; }
  base::Result<void> SkipWindow(const scheduler::WindowInfo&) override { return {}; }
  void CancelSkip() override {}
};

void BM_RouteRequest(benchmark::State& state, const char* path) {
  testing::TempDir tmp;
  const fs::path dir = tmp.Path();
  auto st = std::move(*store::Store::Open(dir.string()));
  (void)st->SaveSettings(st->Settings());
  static const unsigned char page[] = "<html></html>";
  const EmbeddedFile files[] = {{"index.html", page, sizeof page - 1}};
  auto web = *WebTree::Open(files);
  StillScheduling sch;
  Server srv(*st, sch, web, Hooks{});
  auto handler = srv.Handler();
  for (auto _ : state) {
    Request req;
    req.method = "GET";
    req.path = path;
    StringBody body("");
    req.body = &body;
    Response res;
    handler(req, res);
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK_CAPTURE(BM_RouteRequest, status, "/api/status");
BENCHMARK_CAPTURE(BM_RouteRequest, settings, "/api/settings");
BENCHMARK_CAPTURE(BM_RouteRequest, static_page, "/");

bool Answers() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8091);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char req[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8091\r\nConnection: close\r\n\r\n";
    if (::write(fd, req, sizeof req - 1) == static_cast<ssize_t>(sizeof req - 1)) {
      char buf[16];
      ok = ::read(fd, buf, sizeof buf) >= 12 && std::string(buf, 12) == "HTTP/1.1 200";
    }
  }
  ::close(fd);
  return ok;
}

// From fork to the first 200 answer of GET /api/status, with a fresh data directory each time.
void BM_StartToFirstAnswer(benchmark::State& state) {
  testing::TempDir tmp;
  const fs::path root = tmp.Path();
  fs::create_directories(root / "bin");
  std::string opener = (root / "bin" / "xdg-open").string();
  std::system(("printf '#!/bin/sh\\n' > " + opener + " && chmod +x " + opener).c_str());
  std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
  for (auto _ : state) {
    fs::remove_all(root / "local");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
      ::setenv("PATH", path.c_str(), 1);
      ::execl(DORMEL_BINARY, "dormel", nullptr);
      ::_exit(127);
    }
    while (!Answers()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}
BENCHMARK(BM_StartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace dormel::server

BENCHMARK_MAIN();
