#pragma once

// The audio module: volume and mute of the machine's output, behind one interface with a
// PulseAudio implementation on Linux and a Core Audio one on Windows.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace dormel::audio {

// An output endpoint at one moment.
struct Snapshot {
  float volume = 0;  // 0.0 (silent), 1.0 (full); above 1.0 where the platform amplifies
  bool muted = false;
  std::string device;           // friendly name, or "default output"
  std::string id;               // the platform's lasting identifier of the endpoint
  std::vector<float> channels;  // each channel's level, loudest = Volume; empty where unknown
};

inline constexpr const char* kDefaultDeviceName = "default output";
inline constexpr const char* kClosedMessage = "audio controller closed";
inline constexpr std::chrono::milliseconds kCallLimit{5000};

// Volume and mute of an output endpoint: the one named by its ID, or the default output when
// the ID is empty. Every call may come from any thread; implementations run the work on one
// audio thread of their own. After Close every operation fails with "audio controller closed".
class Controller {
 public:
  virtual ~Controller() = default;
  virtual void Close() = 0;
  virtual base::Result<bool> IsMuted(const std::string& device) = 0;
  virtual base::Result<void> SetMute(bool muted, const std::string& device) = 0;
  // The level is clamped to what the platform accepts first: 0..1 on Windows, 0 up to the
  // server's maximum amplification on PulseAudio.
  virtual base::Result<void> SetVolume(float level, const std::string& device) = 0;
  // Each channel's level at once, as Snapshot read them: the balance a fade through silence, or a
  // restart, could not keep. An error when the endpoint has another number of channels.
  virtual base::Result<void> SetChannels(const std::vector<float>& levels, const std::string& device) = 0;
  // The default output; an error when it cannot be read.
  virtual base::Result<audio::Snapshot> Snapshot() = 0;
  // Whether the endpoint with this ID is still present and usable.
  virtual base::Result<bool> HasDevice(const std::string& device) = 0;
  // Whether a stream records from a real input now, which is how a call shows: a recording
  // stream on a microphone, not on an output's monitor, on Linux; an active session on a default
  // capture endpoint on Windows. False where there is no input at all.
  virtual base::Result<bool> CaptureInUse() = 0;
  // The longest one call may wait for the sound system from now on, a call already waiting
  // included (5 s until changed). A call that runs out fails with "… gave no answer within …",
  // and so do the calls after it at once until the system answers again.
  virtual void LimitCalls(std::chrono::milliseconds limit) = 0;

  // The same on the default output.
  base::Result<bool> IsMuted() { return IsMuted(std::string()); }
  base::Result<void> SetMute(bool muted) { return SetMute(muted, std::string()); }
  base::Result<void> SetVolume(float level) { return SetVolume(level, std::string()); }
};

// The platform's controller: PulseAudio on Linux, Core Audio on Windows.
std::unique_ptr<Controller> New();

}  // namespace dormel::audio
