#pragma once

#include <string>
#include <vector>

namespace dormel::testing {

// Runs a program found on PATH with the given arguments (no shell) and collects what it
// writes to standard output and standard error.
struct CommandResult {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv);

// A private PulseAudio server with one null sink "dormel_test" as the default sink, run by
// tests/support/pulse-server.sh in a temporary folder of its own. Failures throw
// std::runtime_error with the script's output.
class PulseServer {
 public:
  PulseServer();  // picks the folder; Start runs the server
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running_; }
  // libpulse's address of the server: "unix:<folder>/native".
  std::string Address() const;
  int Pid() const;

  // Runs pactl against this server; throws when pactl fails. A "set-default-sink" returns
  // once the server names that sink as its default, a "set-sink-volume" or "set-sink-mute"
  // once the sink reads back as set (or after two seconds).
  std::string Pactl(const std::vector<std::string>& args) const;
  // Waits up to two seconds until the server names `sink` as its default: PipeWire answers
  // before its session manager has chosen a new default, PulseAudio at once.
  void WaitForDefaultSink(const std::string& sink) const;
  // The same for a sink's level or mute flag: PipeWire applies them after it has answered.
  void WaitForSinkState(const std::vector<std::string>& set) const;

 private:
  std::string dir_;
  bool running_ = false;
};

}  // namespace dormel::testing
