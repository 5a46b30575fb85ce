#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace dormel::audio {

// The default output endpoint at one moment.
struct Snapshot {
  float Volume = 0;  // 0.0 (silent) to 1.0 (full)
  bool Muted = false;
  std::string Device;  // friendly name, or "default output"
};

inline constexpr const char* kDefaultDeviceName = "default output";
inline constexpr const char* kClosedMessage = "audio controller closed";

// Volume and mute of the default output. Every call may come from any thread; implementations
// run the work on one audio thread of their own. After Close every operation fails with
// "audio controller closed".
class Controller {
 public:
  virtual ~Controller() = default;
  virtual void Close() = 0;
  virtual base::Result<bool> IsMuted() = 0;
  virtual base::Status SetMute(bool muted) = 0;
  // The level is clamped to 0..1 first.
  virtual base::Status SetVolume(float level) = 0;
  // All zero on failure.
  virtual base::Result<audio::Snapshot> Snapshot() = 0;
};

// The platform's controller: PulseAudio on Linux, Core Audio on Windows.
std::unique_ptr<Controller> New();

}  // namespace dormel::audio
