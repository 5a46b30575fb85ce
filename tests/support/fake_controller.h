#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/controller.h"

namespace dormel::testing {

// Endpoints in memory that record every call as text: "Snapshot", "IsMuted", "SetMute(true)",
// "SetVolume(0.25)", "HasDevice", "Close". A call aimed at a device other than the default
// output names it: "SetMute(false)@usb".
class FakeController final : public audio::Controller {
 public:
  // Runs inside a call, before it takes effect; the test may block there.
  using Hook = std::function<void(const std::string& call)>;

  FakeController() { devices_["speakers"] = endpoint{0.62f, false, "Speakers"}; }

  using audio::Controller::IsMuted;
  using audio::Controller::SetMute;
  using audio::Controller::SetVolume;

  void Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    calls_.push_back("Close");
  }
  base::Result<bool> IsMuted(const std::string& device) override {
    auto refused = enter("IsMuted", device);
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    endpoint* e = find(device);
    if (!e) return base::Fail("no such device");
    return e->muted;
  }
  base::Result<void> SetMute(bool muted, const std::string& device) override {
    auto refused = enter(fmt::format("SetMute({})", muted), device);
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    if (failMute_) return base::Fail(*failMute_);
    endpoint* e = find(device);
    if (!e) return base::Fail("no such device");
    e->muted = muted;
    return {};
  }
  base::Result<void> SetVolume(float level, const std::string& device) override {
    level = std::max(level, 0.0f);
    auto refused = enter(fmt::format("SetVolume({})", level), device);
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    if (failVolume_) return base::Fail(*failVolume_);
    endpoint* e = find(device);
    if (!e) return base::Fail("no such device");
    // As Windows couples them: the channels follow the master in their ratio, which silence loses.
    float top = e->channels.empty() ? 0 : *std::ranges::max_element(e->channels);
    for (float& c : e->channels) c = top > 0 ? c / top * level : level;
    e->volume = level;
    return {};
  }
  base::Result<void> SetChannels(const std::vector<float>& levels, const std::string& device) override {
    std::string text;
    for (float l : levels) {
      if (!text.empty()) text += ',';
      text += fmt::format("{}", l);
    }
    auto refused = enter(fmt::format("SetChannels({})", text), device);
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    if (failVolume_) return base::Fail(*failVolume_);
    endpoint* e = find(device);
    if (!e) return base::Fail("no such device");
    e->channels = levels;
    e->volume = levels.empty() ? 0 : *std::ranges::max_element(levels);
    return {};
  }
  base::Result<audio::Snapshot> Snapshot() override {
    auto refused = enter("Snapshot", "");
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    if (failSnapshot_) return base::Fail(*failSnapshot_);
    endpoint* e = find("");
    if (!e) return base::Fail("no default output");
    return audio::Snapshot{e->volume, e->muted, e->name, default_, e->channels};
  }
  base::Result<bool> HasDevice(const std::string& device) override {
    auto refused = enter("HasDevice", device);
    if (refused) return std::unexpected(*refused);
    std::lock_guard lock(mu_);
    return find(device) != nullptr;
  }
  // Not recorded among the calls, which are about the outputs; counted instead.
  base::Result<bool> CaptureInUse() override {
    std::lock_guard lock(mu_);
    ++captureChecks_;
    if (closed_) return base::Fail(audio::kClosedMessage);
    if (failCapture_) return base::Fail(*failCapture_);
    return recording_;
  }
  void LimitCalls(std::chrono::milliseconds limit) override {
    std::lock_guard lock(mu_);
    limit_ = limit;
  }
  std::chrono::milliseconds CallLimit() {
    std::lock_guard lock(mu_);
    return limit_;
  }

  // The user's own changes: not recorded as calls. Without a device, on the default output.
  void Set(float volume, bool muted, const std::string& device = "") {
    std::lock_guard lock(mu_);
    endpoint* e = find(device);
    e->volume = volume;
    e->muted = muted;
  }
  // The user's own balance: each channel's level.
  void SetChannelsByHand(std::vector<float> levels, const std::string& device = "") {
    std::lock_guard lock(mu_);
    endpoint* e = find(device);
    e->volume = *std::ranges::max_element(levels);
    e->channels = std::move(levels);
  }
  std::vector<float> Channels(const std::string& device = "") {
    std::lock_guard lock(mu_);
    return find(device)->channels;
  }
  void SetDevice(std::string name) {
    std::lock_guard lock(mu_);
    devices_[default_].name = std::move(name);
  }
  // Adds an endpoint and makes it the default output, as plugging in a headset does.
  void PlugDefault(const std::string& id, float volume, bool muted) {
    std::lock_guard lock(mu_);
    devices_[id] = endpoint{volume, muted, id};
    default_ = id;
  }
  // Adds an endpoint without changing the default output, as an audio server listing its
  // devices after start does.
  void Plug(const std::string& id, float volume, bool muted) {
    std::lock_guard lock(mu_);
    devices_[id] = endpoint{volume, muted, id};
  }
  // Removes an endpoint; the default output moves to another one, if any is left.
  void Unplug(const std::string& id) {
    std::lock_guard lock(mu_);
    devices_.erase(id);
    if (default_ == id) default_ = devices_.empty() ? "" : devices_.begin()->first;
  }
  void FailSnapshot(std::optional<std::string> msg) {
    std::lock_guard lock(mu_);
    failSnapshot_ = std::move(msg);
  }
  void FailMute(std::optional<std::string> msg) {
    std::lock_guard lock(mu_);
    failMute_ = std::move(msg);
  }
  void FailVolume(std::optional<std::string> msg) {
    std::lock_guard lock(mu_);
    failVolume_ = std::move(msg);
  }
  // A stream that records from a microphone, as during a call.
  void SetRecording(bool recording) {
    std::lock_guard lock(mu_);
    recording_ = recording;
  }
  void FailCapture(std::optional<std::string> msg) {
    std::lock_guard lock(mu_);
    failCapture_ = std::move(msg);
  }
  int CaptureChecks() {
    std::lock_guard lock(mu_);
    return captureChecks_;
  }
  void OnCall(Hook hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

  float Volume(const std::string& device = "") {
    std::lock_guard lock(mu_);
    return find(device)->volume;
  }
  bool Muted(const std::string& device = "") {
    std::lock_guard lock(mu_);
    return find(device)->muted;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  struct endpoint {
    float volume = 0;
    bool muted = false;
    std::string name;
    std::vector<float> channels = {};  // empty: the endpoint does not tell its channels
  };

  std::chrono::milliseconds limit_ = audio::kCallLimit;

  endpoint* find(const std::string& device) {
    auto it = devices_.find(device.empty() ? default_ : device);
    return it == devices_.end() ? nullptr : &it->second;
  }

  // Runs the hook, then records the call; an error once closed.
  std::optional<base::Error> enter(const std::string& call, const std::string& device) {
    Hook hook;
    std::string text;
    {
      std::lock_guard lock(mu_);
      if (closed_) return base::MakeError(audio::kClosedMessage);
      hook = hook_;
      text = device.empty() || device == default_ ? call : call + "@" + device;
    }
    if (hook) hook(text);
    std::lock_guard lock(mu_);
    calls_.push_back(text);
    return std::nullopt;
  }

  std::mutex mu_;
  std::map<std::string, endpoint> devices_;
  std::string default_ = "speakers";
  std::optional<std::string> failSnapshot_, failMute_, failVolume_, failCapture_;
  bool recording_ = false;
  int captureChecks_ = 0;
  Hook hook_;
  bool closed_ = false;
  std::vector<std::string> calls_;
};

}  // namespace dormel::testing
