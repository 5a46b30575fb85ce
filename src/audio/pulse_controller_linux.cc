#ifndef __linux__
#error "Linux only"
#endif

#include "audio/pulse_controller.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "audio/job_queue.h"
#include "base/format.h"

namespace dormel::audio {
namespace {

using Clock = std::chrono::steady_clock;

// What one operation needs to know of the default sink.
struct Sink {
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  pa_cvolume volume{};
  bool muted = false;
};

// The channel balance of one sink: `base` is the user's balance, last seen with a channel above
// zero; `set` is what this controller set last. Scaling always starts from `base`, so a fade to
// zero and back ends on the user's own channel volumes.
struct Balance {
  pa_cvolume base{};
  pa_cvolume set{};
};

std::string PulseText(int code) { return pa_strerror(code); }

// A connection to the server and what the controller remembers between operations. Created,
// used and destroyed on the audio thread only.
class Pulse {
 public:
  Pulse(const PulseOptions& options, const std::atomic<std::chrono::milliseconds>& limit)
      : options_(options), limit_(limit), loop_(pa_mainloop_new()) {}
  ~Pulse() {
    Disconnect();
    if (loop_) pa_mainloop_free(loop_);
  }
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;

  // The sink with this name (the default sink for an empty name) as it is now, over a working
  // connection.
  base::Result<Sink> SinkByName(const std::string& name) {
    std::optional<Sink> sink = DORMEL_TRY(Lookup(name));
    if (sink) return std::move(*sink);
    if (name.empty()) return base::Fail("no default output: PulseAudio has no sink");
    return base::Fail("no output " + base::Quote(name) + ": PulseAudio has no such sink");
  }

  // Whether a sink of this name exists now.
  base::Result<bool> HasSink(const std::string& name) { return DORMEL_TRY(Lookup(name)).has_value(); }

  // Sets the sink's loudest channel to `target`, the others in the remembered balance.
  base::Result<void> SetVolume(const Sink& sink, pa_volume_t target) {
    pa_cvolume next = BalanceFor(sink);
    pa_cvolume_scale(&next, target);
    int error = 0;
    pa_operation* op = pa_context_set_sink_volume_by_index(ctx_, sink.index, &next, OnSuccess, &error);
    DORMEL_TRY(Await(op, "cannot set the volume"));
    if (error != 0) return base::Fail("cannot set the volume: " + PulseText(error));
    balances_[sink.name].set = next;
    return base::Ok();
  }

  // Sets every channel; the levels become the balance that later scaling keeps.
  base::Result<void> SetChannels(const Sink& sink, const pa_cvolume& levels) {
    if (levels.channels != sink.volume.channels) {
      return base::Fail("cannot set the channels: the output has " + std::to_string(sink.volume.channels) + ", not " +
                        std::to_string(levels.channels));
    }
    int error = 0;
    pa_operation* op = pa_context_set_sink_volume_by_index(ctx_, sink.index, &levels, OnSuccess, &error);
    DORMEL_TRY(Await(op, "cannot set the channels"));
    if (error != 0) return base::Fail("cannot set the channels: " + PulseText(error));
    Balance& b = balances_[sink.name];
    b.set = levels;
    if (pa_cvolume_max(&levels) > PA_VOLUME_MUTED) b.base = levels;
    return base::Ok();
  }

  base::Result<void> SetMute(const Sink& sink, bool muted) {
    int error = 0;
    pa_operation* op = pa_context_set_sink_mute_by_index(ctx_, sink.index, muted ? 1 : 0, OnSuccess, &error);
    DORMEL_TRY(Await(op, "cannot set the mute flag"));
    if (error != 0) return base::Fail("cannot set the mute flag: " + PulseText(error));
    return base::Ok();
  }

  // Whether a stream that is not paused records from a source that is not an output's monitor.
  base::Result<bool> Recording() {
    DORMEL_TRY(Begin());
    struct Query {
      std::set<uint32_t> monitors;
      std::vector<uint32_t> recorded;  // the sources that streams record from
      int error = 0;
    } q;
    auto onSource = [](pa_context* c, const pa_source_info* i, int eol, void* data) {
      auto* q = static_cast<Query*>(data);
      if (eol < 0) q->error = pa_context_errno(c);
      if (eol == 0 && i && i->monitor_of_sink != PA_INVALID_INDEX) q->monitors.insert(i->index);
    };
    DORMEL_TRY(Await(pa_context_get_source_info_list(ctx_, onSource, &q), "cannot list the inputs"));
    auto onStream = [](pa_context* c, const pa_source_output_info* i, int eol, void* data) {
      auto* q = static_cast<Query*>(data);
      if (eol < 0) q->error = pa_context_errno(c);
      if (eol == 0 && i && !i->corked) q->recorded.push_back(i->source);
    };
    DORMEL_TRY(Await(pa_context_get_source_output_info_list(ctx_, onStream, &q), "cannot list the recordings"));
    if (q.error != 0) return base::Fail("cannot list the recordings: " + PulseText(q.error));
    return std::ranges::any_of(q.recorded, [&q](uint32_t source) { return !q.monitors.contains(source); });
  }

 private:
  // The sink, or none when the server has no such sink.
  base::Result<std::optional<Sink>> Lookup(const std::string& name) {
    DORMEL_TRY(Begin());
    struct Query {
      Sink sink;
      bool found = false;
      int error = 0;
    } q;
    auto onInfo = [](pa_context* c, const pa_sink_info* i, int eol, void* data) {
      auto* q = static_cast<Query*>(data);
      if (eol < 0) q->error = pa_context_errno(c);
      if (eol != 0 || !i) return;
      q->found = true;
      q->sink = Sink{i->index, i->name ? i->name : "", i->description ? i->description : "", i->volume, i->mute != 0};
    };
    const bool byDefault = name.empty();
    pa_operation* op = pa_context_get_sink_info_by_name(ctx_, byDefault ? "@DEFAULT_SINK@" : name.c_str(), onInfo, &q);
    const std::string what = byDefault ? "the default output" : "output " + base::Quote(name);
    DORMEL_TRY(Await(op, "cannot read " + what));
    if (q.error == PA_ERR_NOENTITY || (q.error == 0 && !q.found)) return std::nullopt;
    if (q.error != 0) return base::Fail("cannot read " + what + ": " + PulseText(q.error));
    return std::move(q.sink);
  }

  // Starts an operation's clock over a working connection. After the server has let an
  // operation time out, operations fail at once for the length of one time-out, so that a hung
  // server costs one wait rather than one per call.
  base::Result<void> Begin() {
    if (Clock::now() < stalledUntil_) return base::Fail("PulseAudio gave " + TooLate());
    started_ = Clock::now();
    return Connect();
  }

  static void OnSuccess(pa_context* c, int success, void* data) {
    *static_cast<int*>(data) = success ? 0 : pa_context_errno(c);
  }

  std::string TooLate() const { return "no answer within " + base::FormatSpan(base::Nanos(limit_.load())); }

  base::Result<void> Connect() {
    if (!loop_) return base::Fail("cannot connect to PulseAudio: no main loop");
    if (ctx_) {
      // Let the loop notice a connection that the server has closed since the last operation.
      for (int i = 0; i < 8 && pa_mainloop_iterate(loop_, 0, nullptr) > 0; ++i) {
      }
      if (pa_context_get_state(ctx_) == PA_CONTEXT_READY) return base::Ok();
      Disconnect();
    }
    ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "Dormel");
    if (!ctx_) return base::Fail("cannot connect to PulseAudio: no context");
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    bool started = pa_context_connect(ctx_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (started) {
      pa_context_state_t state = pa_context_get_state(ctx_);
      if (state == PA_CONTEXT_READY) return base::Ok();
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (!Step()) return Stalled();
    }
    int code = pa_context_errno(ctx_);
    Disconnect();
    return base::Fail("cannot connect to PulseAudio: " + PulseText(code));
  }

  // A server that takes the connection but does not answer, at connecting or later, is one
  // fault with one message, so that a hung server is reported once. Later calls fail at once
  // for one time-out length.
  base::Result<void> Stalled() {
    Disconnect();
    stalledUntil_ = Clock::now() + limit_.load();
    return base::Fail("PulseAudio gave " + TooLate());
  }

  void Disconnect() {
    if (!ctx_) return;
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  // One turn of the main loop, waiting no later than the deadline. False when the deadline has
  // passed or the loop failed.
  bool Step() {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(started_ + limit_.load() - Clock::now());
    if (left.count() <= 0) return false;
    int rc = pa_mainloop_prepare(loop_, static_cast<int>(left.count()));
    if (rc >= 0) rc = pa_mainloop_poll(loop_);
    if (rc >= 0) rc = pa_mainloop_dispatch(loop_);
    return rc >= 0;
  }

  // Runs the loop until `op` is answered. Drops the connection when the server is gone or too
  // slow, so that the next operation connects afresh.
  base::Result<void> Await(pa_operation* op, std::string_view what) {
    if (!op) return base::Fail(std::string(what) + ": " + PulseText(pa_context_errno(ctx_)));
    bool inTime = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && (inTime = Step())) {
    }
    pa_operation_state_t state = pa_operation_get_state(op);
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (state == PA_OPERATION_DONE) return base::Ok();
    if (!inTime) return Stalled();
    int code = pa_context_errno(ctx_);
    Disconnect();
    return base::Fail("lost the connection to PulseAudio: " + PulseText(code));
  }

  pa_cvolume BalanceFor(const Sink& sink) {
    Balance& b = balances_[sink.name];
    bool ours = b.set.channels == sink.volume.channels && pa_cvolume_equal(&b.set, &sink.volume);
    if (!ours && pa_cvolume_max(&sink.volume) > PA_VOLUME_MUTED) b.base = sink.volume;
    if (b.base.channels != sink.volume.channels) b.base = sink.volume;
    return b.base;
  }

  PulseOptions options_;
  const std::atomic<std::chrono::milliseconds>& limit_;  // the controller's, read at every step
  pa_mainloop* loop_;
  pa_context* ctx_ = nullptr;
  Clock::time_point started_;  // the operation's clock: its limit runs from here
  Clock::time_point stalledUntil_{};
  std::map<std::string, Balance> balances_;  // by sink name
};

// Levels above 1.0 amplify; the server takes up to PA_VOLUME_MAX.
pa_volume_t VolumeOf(float level) {
  if (!(level > 0)) return PA_VOLUME_MUTED;  // NaN included
  double raw = std::round(double{level} * PA_VOLUME_NORM);
  return raw >= PA_VOLUME_MAX ? PA_VOLUME_MAX : static_cast<pa_volume_t>(raw);
}

std::string DeviceName(const Sink& sink) { return sink.description.empty() ? kDefaultDeviceName : sink.description; }

class PulseController final : public Controller {
  // Looks the sink up on the audio thread and hands it to `body`; its result, a Status or a
  // Result, comes back. Defined first, since the operations below deduce their results from it.
  template <class Body>
  auto OnSink(const std::string& device, Body body) {
    using R = std::invoke_result_t<Body, Pulse&, const Sink&>;
    std::function<R()> run = [this, &device, &body]() -> R {
      return body(*pulse_, DORMEL_TRY(pulse_->SinkByName(device)));
    };
    if constexpr (std::is_same_v<R, base::Result<void>>) {
      return queue_.Run(std::move(run));
    } else {
      return queue_.Call<typename R::value_type>(run);
    }
  }

 public:
  explicit PulseController(PulseOptions options)
      : options_(std::move(options)),
        limit_(options_.timeout),
        queue_({.enter = [this] { pulse_.emplace(options_, limit_); }, .leave = [this] { pulse_.reset(); }}) {}

  void Close() override { queue_.Close(); }
  void LimitCalls(std::chrono::milliseconds limit) override { limit_.store(limit); }

  base::Result<bool> IsMuted(const std::string& device) override {
    return OnSink(device, [](Pulse&, const Sink& sink) -> base::Result<bool> { return sink.muted; });
  }

  base::Result<void> SetMute(bool muted, const std::string& device) override {
    return OnSink(device, [muted](Pulse& p, const Sink& sink) { return p.SetMute(sink, muted); });
  }

  base::Result<void> SetVolume(float level, const std::string& device) override {
    pa_volume_t target = VolumeOf(level);
    return OnSink(device, [target](Pulse& p, const Sink& sink) { return p.SetVolume(sink, target); });
  }

  base::Result<void> SetChannels(const std::vector<float>& levels, const std::string& device) override {
    pa_cvolume cv{};
    if (levels.size() > PA_CHANNELS_MAX) return base::Fail("cannot set the channels: too many");
    cv.channels = static_cast<uint8_t>(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) cv.values[i] = VolumeOf(levels[i]);
    return OnSink(device, [&cv](Pulse& p, const Sink& sink) { return p.SetChannels(sink, cv); });
  }

  // The sink's loudest channel as the level: exactly what SetVolume needs to put it back.
  base::Result<audio::Snapshot> Snapshot() override {
    return OnSink({}, [](Pulse&, const Sink& sink) -> base::Result<audio::Snapshot> {
      auto level = [](pa_volume_t v) { return static_cast<float>(static_cast<double>(v) / PA_VOLUME_NORM); };
      std::vector<float> channels;
      for (uint8_t i = 0; i < sink.volume.channels; ++i) channels.push_back(level(sink.volume.values[i]));
      return audio::Snapshot{level(pa_cvolume_max(&sink.volume)), sink.muted, DeviceName(sink), sink.name,
                             std::move(channels)};
    });
  }

  base::Result<bool> HasDevice(const std::string& device) override {
    return queue_.Call<bool>([this, &device]() -> base::Result<bool> { return pulse_->HasSink(device); });
  }

  base::Result<bool> CaptureInUse() override {
    return queue_.Call<bool>([this]() -> base::Result<bool> { return pulse_->Recording(); });
  }

 private:
  PulseOptions options_;
  // Each operation's limit, read by the audio thread as it waits. The queue itself waits without
  // one: every operation ends by this limit.
  std::atomic<std::chrono::milliseconds> limit_;
  std::optional<Pulse> pulse_;  // exists only while the audio thread runs
  JobQueue queue_;              // last: its thread must stop before the members above go
};

}  // namespace

std::unique_ptr<Controller> NewPulse(PulseOptions options) {
  return std::make_unique<PulseController>(std::move(options));
}

std::unique_ptr<Controller> New() { return NewPulse(); }

}  // namespace dormel::audio
