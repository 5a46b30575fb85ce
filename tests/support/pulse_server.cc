#include "support/pulse_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dormel::testing {

CommandResult RunCommand(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  CommandResult result;
  if (err != 0) {
    close(fds[0]);
    result.output = "cannot run " + argv[0];
    return result;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      result.output.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

PulseServer::PulseServer() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dormel-pulse.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  dir_ = pattern;
}

PulseServer::~PulseServer() {
  // Stop also removes the folder.
  RunCommand({"bash", DORMEL_PULSE_SERVER_SCRIPT, "stop", dir_});
}

void PulseServer::Start() {
  CommandResult r = RunCommand({"bash", DORMEL_PULSE_SERVER_SCRIPT, "start", dir_});
  if (r.status != 0) throw std::runtime_error("cannot start PulseAudio: " + r.output);
  running_ = true;
}

void PulseServer::Stop() {
  // The script removes the folder; keep it for a later Start at the same address.
  CommandResult r = RunCommand({"bash", DORMEL_PULSE_SERVER_SCRIPT, "stop", dir_});
  if (r.status != 0) throw std::runtime_error("cannot stop PulseAudio: " + r.output);
  running_ = false;
  std::filesystem::create_directories(dir_);
}

std::string PulseServer::Address() const { return "unix:" + dir_ + "/native"; }

int PulseServer::Pid() const {
  std::ifstream in(dir_ + "/runtime/pid");
  int pid = 0;
  if (!(in >> pid)) throw std::runtime_error("no pid file in " + dir_);
  return pid;
}

std::string PulseServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + Address()};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = RunCommand(argv);
  if (r.status != 0) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    throw std::runtime_error("pactl" + line + ": " + r.output);
  }
  if (args.size() == 2 && args[0] == "set-default-sink") WaitForDefaultSink(args[1]);
  if (args.size() >= 3 && (args[0] == "set-sink-volume" || args[0] == "set-sink-mute")) {
    WaitForSinkState(args);
  }
  return r.output;
}

namespace {

std::vector<std::string> PercentsIn(const std::string& text) {
  static const std::regex percent(R"((\d+)%)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), percent), end; it != end; ++it) {
    found.push_back((*it)[1].str() + "%");
  }
  return found;
}

// Whether what pactl reads back shows what `set` asked for. Only absolute values are checked;
// relative changes and toggles are taken as they come.
bool Shows(const std::vector<std::string>& set, const std::string& read) {
  if (set[0] == "set-sink-mute") {
    if (set[2] != "0" && set[2] != "1") return true;
    return (read.find("yes") != std::string::npos) == (set[2] == "1");
  }
  std::vector<std::string> wanted(set.begin() + 2, set.end());
  for (const auto& w : wanted) {
    if (w.empty() || w.back() != '%' || w[0] == '+' || w[0] == '-') return true;
  }
  std::vector<std::string> channels = PercentsIn(read);
  if (wanted.size() == 1) wanted.assign(channels.size(), wanted[0]);
  return channels == wanted;
}

}  // namespace

void PulseServer::WaitForSinkState(const std::vector<std::string>& set) const {
  std::string get = set[0] == "set-sink-mute" ? "get-sink-mute" : "get-sink-volume";
  for (int i = 0; i < 100 && !Shows(set, Pactl({get, set[1]})); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PulseServer::WaitForDefaultSink(const std::string& sink) const {
  for (int i = 0; i < 100 && Pactl({"get-default-sink"}) != sink + "\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace dormel::testing
