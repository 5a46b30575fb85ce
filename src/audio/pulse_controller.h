#pragma once

#ifndef __linux__
#error "Linux only"
#endif

// Linux only: the PulseAudio controller, with the options that tests use to point it at a
// private server.

#include <chrono>
#include <memory>
#include <string>

#include "audio/controller.h"

namespace dormel::audio {

struct PulseOptions {
  // The server to talk to, in libpulse's notation ("unix:/run/user/1000/pulse/native"); empty
  // for libpulse's own choice (PULSE_SERVER, then the user's session server).
  std::string server{};
  // Longest time one operation may spend connecting to and waiting for the server.
  std::chrono::milliseconds timeout{kCallLimit};
};

// The controller for PulseAudio (and PipeWire's pulse server). It acts on the default sink as
// it is at each operation; a volume of 1.0 is the sink's normal (100 %) volume.
std::unique_ptr<Controller> NewPulse(PulseOptions options = {});

}  // namespace dormel::audio
