// The Linux controller against a real PulseAudio server with null sinks, checked with pactl.
#include "audio/pulse_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <thread>
#include <vector>

#include "support/pulse_server.h"

namespace dormel::audio {
namespace {

using dormel::testing::PulseServer;
using namespace std::chrono_literals;

constexpr int kNorm = 65536;  // PulseAudio's 100 %
constexpr const char* kSink = "dormel_test";

// One server for the whole program, and libpulse's default pointed at it, so that New() finds
// it the way the program finds the session's server.
PulseServer* shared_server = nullptr;

// Owns the server; `shared_server` only points at it and is non-null just between SetUp() and
// TearDown().
class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<PulseServer>();
    server_->Start();
    // Overwrites a value inherited from the shell, so that the controller and the child processes
    // started later all reach the test server and not the user's own.
    setenv("PULSE_SERVER", server_->Address().c_str(), 1);
    shared_server = server_.get();
  }
  void TearDown() override {
    shared_server = nullptr;
    server_.reset();
  }

 private:
  std::unique_ptr<PulseServer> server_;
};

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it; the variable exists only so that the call is made.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

// A sink's channel volumes as pactl shows them.
struct Channels {
  std::vector<int> raw;
  std::vector<int> percent;
};

Channels VolumeOf(const PulseServer& server, const std::string& sink) {
  std::string text = server.Pactl({"get-sink-volume", sink});
  static const std::regex channel(R"((\d+) /\s*(\d+)%)");
  Channels c;
  for (std::sregex_iterator it(text.begin(), text.end(), channel), end; it != end; ++it) {
    c.raw.push_back(std::stoi((*it)[1]));
    c.percent.push_back(std::stoi((*it)[2]));
  }
  return c;
}

bool MutedOf(const PulseServer& server, const std::string& sink) {
  return server.Pactl({"get-sink-mute", sink}).find("yes") != std::string::npos;
}

// Rounds to the nearest step and does not cut off: 0.37 is 24248.32 steps and gives 24248, 0.8 is
// 52428.8 and gives 52429.
int Raw(float level) { return static_cast<int>(std::lround(double{level} * kNorm)); }

// Each test starts from the shared server's own sink as default, at 100 %, unmuted, and
// unloads the sinks it added.
class PulseController : public ::testing::Test {
 protected:
  void SetUp() override {
    // Server() dereferences this pointer, so the check has to be fatal and come first.
    ASSERT_NE(shared_server, nullptr);
    Server().Pactl({"set-default-sink", kSink});
    Server().Pactl({"set-sink-volume", kSink, "100%"});
    Server().Pactl({"set-sink-mute", kSink, "0"});
    // A new controller for each test, so that a balance remembered in one does not shape the
    // levels set in the next.
    controller_ = New();
  }
  void TearDown() override {
    controller_.reset();
    // Unloading by id removes just the modules this test loaded and leaves the shared sink alone.
    for (const auto& id : modules_) Server().Pactl({"unload-module", id});
  }

  static PulseServer& Server() { return *shared_server; }

  // Adds a null sink and returns its name.
  std::string AddSink(const std::string& name, const std::string& properties) {
    std::string id = Server().Pactl({"load-module", "module-null-sink", "sink_name=" + name, properties});
    // pactl prints the new module's index and a line end; the line end is cut off so that the id
    // can be handed back to unload-module.
    modules_.push_back(id.substr(0, id.find_first_of("\r\n")));
    return name;
  }

  std::unique_ptr<Controller> controller_;
  std::vector<std::string> modules_;
};

TEST_F(PulseController, SnapshotReadsVolumeMuteAndDescriptionOfTheDefaultSink) {
  struct Case {
    const char* volume;
    bool muted;
    float expected;
  } cases[] = {{"62%", false, 0.62f}, {"80%", true, 0.8f}, {"0%", false, 0.0f}, {"100%", true, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    Server().Pactl({"set-sink-volume", kSink, c.volume});
    Server().Pactl({"set-sink-mute", kSink, c.muted ? "1" : "0"});
    auto snap = controller_->Snapshot();
    ASSERT_TRUE(snap) << snap.error().message;
    // One step of tolerance: 62 % is 40632.32 steps, which the server can only hold as a whole
    // number.
    EXPECT_NEAR(snap->volume, c.expected, 1.0f / kNorm);
    // at(0) throws when nothing was parsed, which fails the test and does not read past the end.
    EXPECT_EQ(Raw(snap->volume), VolumeOf(Server(), kSink).raw.at(0));  // exactly as read
    EXPECT_EQ(snap->muted, c.muted);
    EXPECT_EQ(snap->device, "Dormel-Test");
    auto muted = controller_->IsMuted();
    ASSERT_TRUE(muted) << muted.error().message;
    EXPECT_EQ(*muted, c.muted);
  }
}

// Declared here because the amplified-level test uses it ahead of its definition.
void Fade(Controller& c, float from, float to);

TEST_F(PulseController, SnapshotNamesTheSinkByItsLastingName) {
  auto snap = controller_->Snapshot();
  ASSERT_TRUE(snap) << snap.error().message;
  // The id is the sink's name, which can be passed back to the calls that take an output, as the
  // channel test does with SetChannels.
  EXPECT_EQ(snap->id, kSink);
}

// The desktop's own sliders go to 150 %: such a level is read and put back as it is.
TEST_F(PulseController, AmplifiedLevelsAreReadAndSetAsTheyAre) {
  Server().Pactl({"set-sink-volume", kSink, "150%", "120%"});
  Channels before = VolumeOf(Server(), kSink);
  auto snap = controller_->Snapshot();
  ASSERT_TRUE(snap) << snap.error().message;
  // Exact equality holds here: 150 % is 98304 steps, and 98304 / 65536 is 1.5 without rounding.
  EXPECT_EQ(snap->volume, 1.5f);
  Fade(*controller_, snap->volume, 0);
  ASSERT_TRUE(controller_->SetMute(true));
  ASSERT_TRUE(controller_->SetMute(false));
  Fade(*controller_, 0, snap->volume);
  // Compared in raw steps, since percentages would hide a small drift. At zero both channels read
  // 0, so the 150 to 120 ratio has to come from what the controller remembered on the way down.
  EXPECT_EQ(VolumeOf(Server(), kSink).raw, before.raw);
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{150, 120}));
}

TEST_F(PulseController, SetVolumeClampsTheLevelAndSetsEveryChannel) {
  // Negative levels and NaN end at 0, while 1.5 goes through as 150 %.
  struct Case {
    float level;
    int percent;
  } cases[] = {{-0.2f, 0}, {1.5f, 150}, {0.37f, 37},
               {0.0f, 0},  {1.0f, 100}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // Starts from a level that is no case's target, so that a call without effect is noticed.
    Server().Pactl({"set-sink-volume", kSink, "50%"});
    auto st = controller_->SetVolume(c.level);
    ASSERT_TRUE(st) << st.error().message;
    Channels ch = VolumeOf(Server(), kSink);
    EXPECT_THAT(ch.percent, ::testing::ElementsAre(c.percent, c.percent));
    // Whole-number division gives 37 * 65536 / 100 = 24248, the same as rounding 24248.32; the
    // other percentages divide evenly.
    EXPECT_THAT(ch.raw, ::testing::Each(c.percent * kNorm / 100));
  }
}

TEST_F(PulseController, SetMuteSetsTheSinksFlag) {
  // The sink starts unmuted, so the three values switch the flag on, off and on again, and each
  // call has something to change.
  for (bool muted : {true, false, true}) {
    auto st = controller_->SetMute(muted);
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(MutedOf(Server(), kSink), muted);
    // The fallback is the wrong answer, so an error fails the comparison too.
    EXPECT_EQ(controller_->IsMuted().value_or(!muted), muted);
  }
}

// A fade as the scheduler runs it: twenty steps down, mute, unmute, twenty steps back up.
void Fade(Controller& c, float from, float to) {
  // Starts at 1 because `from` is already set, and ends on `to`: from 0.8 to 0 the steps are 0.76,
  // 0.72 and so on, down to 0.04 and 0.
  for (int i = 1; i <= 20; ++i) {
    auto st = c.SetVolume(from + (to - from) * static_cast<float>(i) / 20);
    // A failed step leaves this helper and marks the test as failed; the calling test goes on to
    // its own checks. Fatal assertions need a function that returns void.
    ASSERT_TRUE(st) << st.error().message;
  }
}

TEST_F(PulseController, FadeToZeroAndBackRestoresAnUnevenBalance) {
  Server().Pactl({"set-sink-volume", kSink, "80%", "40%"});
  Channels before = VolumeOf(Server(), kSink);
  auto snap = controller_->Snapshot();
  ASSERT_TRUE(snap) << snap.error().message;
  EXPECT_NEAR(snap->volume, 0.8f, 1.0f / kNorm);  // the loudest channel

  Fade(*controller_, snap->volume, 0);
  EXPECT_THAT(VolumeOf(Server(), kSink).raw, ::testing::ElementsAre(0, 0));
  ASSERT_TRUE(controller_->SetMute(true));
  ASSERT_TRUE(controller_->SetMute(false));

  ASSERT_TRUE(controller_->SetVolume(0.4f));  // half way up: still two to one
  Channels mid = VolumeOf(Server(), kSink);
  // The level applies to the loudest channel and the other follows in proportion: 80 to 40 at
  // level 0.4 gives 40 and 20.
  EXPECT_EQ(mid.percent, (std::vector<int>{40, 20}));

  // Starts from 0.4, the level just set, so the way up runs on without a jump.
  Fade(*controller_, 0.4f, snap->volume);
  Channels after = VolumeOf(Server(), kSink);
  EXPECT_EQ(after.raw, before.raw);
  EXPECT_EQ(after.percent, (std::vector<int>{80, 40}));
}

TEST_F(PulseController, TheBalanceAtZeroIsTheUsersLastOne) {
  struct Case {
    const char* name;
    std::vector<std::string> set_at_zero;  // what the user does while the sink is at zero
    float level;
    // With 30 to 60 set by the user, level 0.5 puts the louder channel at 50 and the other at 25.
    // Untouched, the earlier 80 to 40 comes back at level 0.8.
    std::vector<int> expected;
  } cases[] = {
      {"user sets a new balance", {"30%", "60%"}, 0.5f, {25, 50}},
      {"nobody touches it", {}, 0.8f, {80, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().Pactl({"set-sink-volume", kSink, "80%", "40%"});
    Fade(*controller_, 0.8f, 0);
    if (!c.set_at_zero.empty()) {
      // This goes through pactl and not the controller, so the controller can learn of the new
      // balance only by reading the sink.
      Server().Pactl({"set-sink-volume", kSink, c.set_at_zero[0], c.set_at_zero[1]});
    }
    ASSERT_TRUE(controller_->SetVolume(c.level));
    EXPECT_EQ(VolumeOf(Server(), kSink).percent, c.expected);
  }
}

// The channels as a snapshot read them are set back exactly by a controller that never saw
// them (a restart), and become the balance that later levels keep; another count is refused.
TEST_F(PulseController, ChannelsReadBySnapshotAreSetBackExactly) {
  Server().Pactl({"set-sink-volume", kSink, "30%", "120%"});
  Channels before = VolumeOf(Server(), kSink);
  auto snap = controller_->Snapshot();
  ASSERT_TRUE(snap) << snap.error().message;
  ASSERT_EQ(snap->channels.size(), 2u);
  // Wipes the balance from the sink itself, so that the snapshot is the only place that still has
  // it.
  Server().Pactl({"set-sink-volume", kSink, "0%"});

  auto fresh = New();
  ASSERT_TRUE(fresh->SetChannels(snap->channels, snap->id));
  EXPECT_EQ(VolumeOf(Server(), kSink).raw, before.raw);
  // The loudest channel goes from 120 to 60, half of what it was, so the other goes from 30 to 15.
  ASSERT_TRUE(fresh->SetVolume(0.6f));
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{15, 60}));

  auto refused = fresh->SetChannels({0.5f, 0.5f, 0.5f}, snap->id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot set the channels: the output has 2, not 3");
  // The refusal comes before anything is set: both channels are where the last good call left
  // them.
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{15, 60}));
}

TEST_F(PulseController, DeviceIsTheDescriptionOrDefaultOutput) {
  struct Case {
    const char* sink;
    const char* properties;
    const char* device;
  } cases[] = {
      {"built_in", "sink_properties=\"device.description='Haut-parleurs intégrés'\"", "Haut-parleurs intégrés"},
      {"nameless", "sink_properties=device.description=\"\"", "default output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    // The sink is loaded while the arguments are being built, so it exists by the time it is made
    // the default.
    Server().Pactl({"set-default-sink", AddSink(c.sink, c.properties)});
    auto snap = controller_->Snapshot();
    ASSERT_TRUE(snap) << snap.error().message;
    EXPECT_EQ(snap->device, c.device);
  }
}

TEST_F(PulseController, EachOperationActsOnTheSinkThatIsDefaultAtThatMoment) {
  std::string second = AddSink("second", "sink_properties='device.description=\"Second\"'");
  // Sets the first sink while it is still the default; the 30 % checked below shows that the later
  // calls left it alone.
  ASSERT_TRUE(controller_->SetVolume(0.3f));
  Server().Pactl({"set-default-sink", second});
  ASSERT_TRUE(controller_->SetVolume(0.55f));
  ASSERT_TRUE(controller_->SetMute(true));

  EXPECT_EQ(VolumeOf(Server(), second).percent, (std::vector<int>{55, 55}));
  EXPECT_TRUE(MutedOf(Server(), second));
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{30, 30}));
  EXPECT_FALSE(MutedOf(Server(), kSink));
  EXPECT_EQ(controller_->Snapshot().value_or(Snapshot{}).device, "Second");
}

TEST_F(PulseController, OperationsNamingASinkActOnItWhateverTheDefault) {
  std::string second = AddSink("second", "sink_properties='device.description=\"Second\"'");
  // Muted first, so that unmuting it by name has a visible effect.
  Server().Pactl({"set-sink-mute", second, "1"});
  ASSERT_TRUE(controller_->SetVolume(0.3f, second));
  ASSERT_TRUE(controller_->SetMute(false, second));
  EXPECT_EQ(VolumeOf(Server(), second).percent, (std::vector<int>{30, 30}));
  EXPECT_FALSE(MutedOf(Server(), second));
  EXPECT_EQ(controller_->IsMuted(second).value_or(true), false);
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{100, 100}));

  EXPECT_EQ(controller_->HasDevice(second).value_or(false), true);
  // An unknown name is an ordinary "no" here, not an error; the fallback of true would fail the
  // check if it were one. Operations that have to act on the sink do fail, as the next check
  // shows.
  EXPECT_EQ(controller_->HasDevice("unplugged").value_or(true), false);
  EXPECT_EQ(controller_->SetMute(true, "unplugged").error().message,
            "no output \"unplugged\": PulseAudio has no such sink");
}

TEST_F(PulseController, AfterCloseEveryOperationFailsAndChangesNothing) {
  controller_->Close();
  EXPECT_EQ(controller_->SetVolume(0.1f).error().message, kClosedMessage);
  EXPECT_EQ(controller_->SetMute(true).error().message, kClosedMessage);
  EXPECT_EQ(controller_->IsMuted().error().message, kClosedMessage);
  EXPECT_EQ(controller_->Snapshot().error().message, kClosedMessage);
  // Asked of the server through pactl, because the closed controller no longer answers.
  EXPECT_EQ(VolumeOf(Server(), kSink).percent, (std::vector<int>{100, 100}));
  EXPECT_FALSE(MutedOf(Server(), kSink));
}

TEST_F(PulseController, CallersOnManyThreadsAllGetAnswers) {
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads are running.
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Even rounds write and odd ones read, so both kinds of call meet on the one controller:
        // four threads with 25 calls each.
        bool ok = (i % 2 == 0) ? controller_->SetVolume(0.1f * static_cast<float>(t)).has_value()
                               : controller_->Snapshot().has_value();
        if (!ok) ++failures;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

// A real recording stream: parecord on a source, stopped when this goes.
class Recording {
 public:
  explicit Recording(const std::string& source) {
    pid_ = fork();
    if (pid_ == 0) {
      // Returns only if parecord could not be started. The cast matters: a variadic argument list
      // has to end with a null of pointer type.
      execlp("parecord", "parecord", "--raw", "-d", source.c_str(), "/dev/null", static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output that the child copied from the test
      // program, which would otherwise run or be written twice.
      _exit(127);
    }
  }
  ~Recording() {
    // A failed fork leaves -1 here, and kill() with -1 would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits until the process is gone, so that no recorder outlives this object and no zombie
    // stays behind.
    waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and wait for the same process a second time.
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

 private:
  pid_t pid_ = -1;
};

// What CaptureInUse answers within two seconds of a change: the first answer that is `want`, or
// the last one.
base::Result<bool> CaptureSettlesOn(Controller& c, bool want) {
  base::Result<bool> got = c.CaptureInUse();
  // Forty waits of 50 ms make the two seconds. An error counts as not yet settled and is asked
  // again.
  for (int i = 0; i < 40 && !(got && *got == want); ++i) {
    std::this_thread::sleep_for(50ms);
    got = c.CaptureInUse();
  }
  return got;
}

// A microphone: PulseAudio's null source; PipeWire's pulse server has none, but makes a virtual
// source of a null sink with that media class.
std::string AddMicrophone(const PulseServer& server) {
  // getenv gives null for an unset variable, so it is tested before a string is made of it.
  bool pipewire = std::getenv("DORMEL_AUDIO_SERVER") && std::string(std::getenv("DORMEL_AUDIO_SERVER")) == "pipewire";
  std::string id =
      pipewire ? server.Pactl({"load-module", "module-null-sink", "sink_name=mic", "media.class=Audio/Source/Virtual"})
               : server.Pactl({"load-module", "module-null-source", "source_name=mic"});
  // The caller gets the module's id, not the source's name, and has to unload it; the source is
  // called "mic" either way.
  return id.substr(0, id.find_first_of("\r\n"));
}

TEST_F(PulseController, ARecordingFromAMicrophoneIsACallAndOneFromAnOutputsMonitorIsNot) {
  EXPECT_EQ(controller_->CaptureInUse(), false);  // no stream at all
  modules_.push_back(AddMicrophone(Server()));
  EXPECT_EQ(controller_->CaptureInUse(), false);  // a microphone nobody records from
  {
    Recording monitor(std::string(kSink) + ".monitor");
    std::this_thread::sleep_for(1s);
    // Asks for true although false is expected: the call then polls for the full two seconds, so a
    // monitor stream that counted late would still be caught.
    EXPECT_EQ(CaptureSettlesOn(*controller_, true), false);
    Recording call("mic");
    // The monitor recording is still running, so the microphone's stream has to be found next to
    // one that does not count.
    EXPECT_EQ(CaptureSettlesOn(*controller_, true), true);
  }
  // Both recorders ended with the block; polling gives the server time to drop their streams.
  EXPECT_EQ(CaptureSettlesOn(*controller_, false), false);
}

// Every operation's error, for the tests where all of them must fail alike.
std::vector<std::string> AllErrors(Controller& c) {
  std::vector<std::string> out;
  // Generic because the operations return different result types. A success turns into "ok", so an
  // operation that works when it should not fails the comparison with the error text.
  auto message = [](const auto& r) { return r ? std::string("ok") : r.error().message; };
  out.push_back(message(c.Snapshot()));
  out.push_back(message(c.IsMuted()));
  out.push_back(message(c.SetVolume(0.5f)));
  out.push_back(message(c.SetMute(true)));
  return out;
}

TEST(PulseControllerFailures, NoServerGivesAReadableErrorForEveryOperation) {
  auto c = NewPulse({.server = "unix:/nonexistent/dormel/native"});
  EXPECT_THAT(AllErrors(*c), ::testing::Each(std::string("cannot connect to PulseAudio: Connection refused")));
  EXPECT_EQ(c->CaptureInUse().error().message, "cannot connect to PulseAudio: Connection refused");
}

TEST(PulseControllerFailures, NoSinkGivesAReadableErrorUntilASinkComesBack) {
  PulseServer server;
  server.Start();
  auto c = NewPulse({.server = server.Address()});
  // Given the module's name and not an id, pactl unloads every instance of it.
  server.Pactl({"unload-module", "module-null-sink"});
  EXPECT_THAT(AllErrors(*c), ::testing::Each(std::string("no default output: PulseAudio has no sink")));

  server.Pactl({"load-module", "module-null-sink", "sink_name=back"});
  // The default may settle a moment after the module is loaded; the controller's next call needs
  // it in place.
  server.WaitForDefaultSink("back");
  EXPECT_TRUE(c->SetVolume(0.25f));
  EXPECT_EQ(VolumeOf(server, "back").percent, (std::vector<int>{25, 25}));
}

TEST(PulseControllerFailures, ReconnectsWhenTheServerComesBack) {
  PulseServer server;
  server.Start();
  auto c = NewPulse({.server = server.Address()});
  // Makes sure there is a live connection to lose before the server is stopped.
  ASSERT_TRUE(c->Snapshot());

  server.Stop();
  EXPECT_THAT(AllErrors(*c), ::testing::Each(std::string("cannot connect to PulseAudio: Connection refused")));

  server.Start();
  // The same controller is used throughout, so a success here means that it connected again by
  // itself.
  auto st = c->SetVolume(0.5f);
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(VolumeOf(server, kSink).percent, (std::vector<int>{50, 50}));

  // Restarted between two calls: the next call notices and reconnects at once.
  server.Stop();
  server.Start();
  st = c->SetVolume(0.25f);
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(VolumeOf(server, kSink).percent, (std::vector<int>{25, 25}));
}

TEST(PulseControllerFailures, AServerThatStopsAnsweringTimesOutAndIsUsedAgainLater) {
  PulseServer server;
  server.Start();
  auto connected = NewPulse({.server = server.Address(), .timeout = 1s});
  ASSERT_TRUE(connected->Snapshot());
  // Not used before the server is stopped, so that its first call has to connect to a server that
  // does not answer.
  auto fresh = NewPulse({.server = server.Address(), .timeout = 1s});

  // SIGSTOP freezes the process but leaves its sockets open, so the client sees silence and not a
  // closed connection.
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  // Hung while connected or while connecting: the same fault, said the same way.
  EXPECT_EQ(connected->Snapshot().error().message, "PulseAudio gave no answer within 1s");
  EXPECT_EQ(fresh->Snapshot().error().message, "PulseAudio gave no answer within 1s");
  ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);
  std::this_thread::sleep_for(1100ms);  // calls right after a time-out fail at once

  // Each controller ran into its own time-out, so each has to show that it recovers.
  for (auto* c : {connected.get(), fresh.get()}) {
    auto st = c->SetMute(true);
    EXPECT_TRUE(st) << st.error().message;
  }
  EXPECT_TRUE(MutedOf(server, kSink));
}

// A hung server costs one time-out, not one per call: the calls that follow within the length
// of a time-out fail at once.
TEST(PulseControllerFailures, AHungServerCostsOneTimeOutNotOnePerCall) {
  PulseServer server;
  server.Start();
  auto c = NewPulse({.server = server.Address(), .timeout = 2s});
  ASSERT_TRUE(c->Snapshot());
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  auto started = std::chrono::steady_clock::now();
  // Four calls here, one for the capture state and five more below make ten; just the first should
  // wait out the 2 s.
  std::vector<std::string> errors = AllErrors(*c);
  errors.push_back(c->CaptureInUse().error().message);
  for (int i = 0; i < 5; ++i) errors.push_back(c->SetVolume(0.1f).error().message);
  auto took = std::chrono::steady_clock::now() - started;
  // Comes before the checks on the errors and the time, so that the server is running again
  // whatever they find.
  ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);
  EXPECT_THAT(errors, ::testing::Each(std::string("PulseAudio gave no answer within 2s")));
  EXPECT_LT(took, 4s);  // ten calls, one time-out of 2 s; one each would take 20 s
}

}  // namespace
}  // namespace dormel::audio
