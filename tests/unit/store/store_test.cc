/*
 * Drives a Store in a temporary directory and compares its answers with the bytes of events.log
 * and state.json. Log() appends one JSON line per event, and Events() returns them newest first,
 * passing over lines it cannot read. The mute record is one JSON object that saving and clearing
 * write anew. Many tests damage or block a file from outside to show that a bad log stops neither
 * opening nor logging, and that a damaged mute record is kept before a new one is written.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "base/json_read.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dormel::store {
namespace {

using testing::TempDir;

// For tests where opening has to succeed: unwraps the result and hands the store over to the
// caller.
std::unique_ptr<Store> OpenIn(const TempDir& dir) {
  auto st = Store::Open(dir.Path());
  EXPECT_TRUE(st) << (st ? "" : st.error().message);
  return std::move(*st);
}

TEST(Open, CreatesMissingParents) {
  TempDir dir;
  std::string nested = dir.File("a/b/c");
  auto st = Store::Open(nested);
  ASSERT_TRUE(st);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ((*st)->Dir(), nested);
  EXPECT_TRUE((*st)->Months().empty());
}

TEST(Open, FailsWhereADirectoryCannotBe) {
  TempDir dir;
  // A regular file stands where the directory, or its parent, would have to be. Even root cannot
  // create one there, and the failure comes back as an error result.
  dir.Write("file", "x");
  EXPECT_FALSE(Store::Open(dir.File("file")));
  EXPECT_FALSE(Store::Open(dir.File("file/sub")));
}

TEST(Log, OneCompactLinePerEvent) {
  TempDir dir;
  auto st = OpenIn(dir);
  // The arguments fill the message in order and are kept as text in `values` as well, so 62 is
  // stored as "62".
  st->Log("mute", base::Coded("fadingOut", "{}: fading out on {} (was {}%)", "fajr", "\"Speakers\"", 62));
  st->Log("warn", "<b> & </b>");
  std::string log = dir.Read("events.log");
  // The line breaks inside the raw string stand for the newline after each event. regex_match has
  // to cover the whole log, so an extra line or a missing last newline fails. Angle brackets and &
  // are escaped in the file but read back plain below.
  std::regex line(
      R"re(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)","kind":"mute","msg":"fajr: fading out on \\"Speakers\\" \(was 62%\)","code":"fadingOut","values":\["fajr","\\"Speakers\\"","62"\]\}
\{"at":"[^"]+","kind":"warn","msg":"\\u003cb\\u003e \\u0026 \\u003c/b\\u003e","code":"","values":\[\]\}
)re");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  auto events = st->Events(200);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].msg, "<b> & </b>");
  EXPECT_EQ(events[1].kind, "mute");
  EXPECT_EQ(events[1].code, "fadingOut");
  EXPECT_EQ(events[1].values, (std::vector<std::string>{"fajr", "\"Speakers\"", "62"}));
}

TEST(Events, NewestFirstWithinLimit) {
  TempDir dir;
  auto st = OpenIn(dir);
  // With a limit of 200 out of 250, the oldest event returned is 250 - 200 + 1 = 51.
  for (int i = 1; i <= 250; ++i) st->Log("test", fmt::format("event {}", i));
  auto events = st->Events(200);
  ASSERT_EQ(events.size(), 200u);
  EXPECT_EQ(events.front().msg, "event 250");
  EXPECT_EQ(events.back().msg, "event 51");
  EXPECT_EQ(st->Events(3).size(), 3u);
  // A limit of 0 means no events, not all of them.
  EXPECT_TRUE(st->Events(0).empty());
}

TEST(Events, SkipsDamagedLinesAndReadsUnterminatedLast) {
  TempDir dir;
  auto st = OpenIn(dir);
  // Three of the six lines count. The text that is not JSON, the blank line and the record whose
  // `at` is a number are dropped. The carriage return after "two" is accepted, and "three" counts
  // though no newline ends it.
  dir.Write("events.log",
            "{\"at\":\"2024-05-01T09:15:02.5+04:00\",\"kind\":\"start\",\"msg\":\"one\"}\n"
            "not json at all\n"
            "\n"
            "{\"at\":\"2024-05-01T09:15:03+04:00\",\"kind\":\"stop\",\"msg\":\"two\"}\r\n"
            "{\"at\":5,\"kind\":\"x\",\"msg\":\"wrong type\"}\n"
            "{\"at\":\"2024-05-01T09:15:04+04:00\",\"kind\":\"start\",\"msg\":\"three\"}");
  auto events = st->Events(200);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].msg, "three");
  EXPECT_EQ(events[1].msg, "two");
  EXPECT_EQ(events[2].msg, "one");
  EXPECT_EQ(base::FormatRFC3339(events[2].at), "2024-05-01T09:15:02.5+04:00");
}

TEST(Events, MissingLogIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(OpenIn(dir)->Events(200).empty());
}

// Reading from the end must give what a whole-file read gives, also across read boundaries.
TEST(Events, SameAsWholeFileReadOnLargeMixedLogs) {
  // The fixed seed builds the same logs on a rerun, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    auto st = OpenIn(dir);
    std::string log;
    // 2000, 5000, 8000 and 11000 lines.
    int lines = 2000 + round * 3000;
    for (int i = 0; i < lines; ++i) {
      // About one line in seven is garbage, one in seven is blank and the rest are events. The
      // random lengths shift the line ends, so that they meet read boundaries at many different
      // offsets.
      switch (rng() % 7) {
        case 0: log += "garbage " + std::string(rng() % 300, 'x') + "\n"; break;
        case 1: log += "\n"; break;
        default:
          log += "{\"at\":\"2024-05-01T09:15:02Z\",\"kind\":\"k\",\"msg\":\"" + std::to_string(i) +
                 std::string(rng() % 200, 'm') + "\"}" + (rng() % 5 == 0 ? "\r\n" : "\n");
      }
    }
    // Odd rounds end in an event without a newline, even ones in a finished line.
    if (round % 2) log += "{\"at\":\"2024-05-01T09:15:02Z\",\"kind\":\"k\",\"msg\":\"tail\"}";
    dir.Write("events.log", log);

    // The plain model to compare with: split the text from the front, keep what parses, then
    // reverse it.
    std::vector<Event> whole;
    size_t start = 0;
    while (start <= log.size()) {
      size_t nl = log.find('\n', start);
      std::string line = log.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      Event e;
      // A carriage return is still at the end of some lines here; JSON treats it as white space,
      // so the event parses all the same.
      if (!line.empty() && base::ReadJsonDocument(line, e)) whole.push_back(e);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::reverse(whole.begin(), whole.end());
    // The last limit is above the largest line count, so it must return every event in the log.
    for (int64_t limit : {1, 200, 1500, 100000}) {
      auto got = st->Events(limit);
      ASSERT_EQ(got.size(), std::min<size_t>(whole.size(), limit)) << round << " " << limit;
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].msg, whole[i].msg) << i;
    }
  }
}

#ifndef _WIN32
// The tests may run as root, who writes read-only files anyway; the check runs as nobody.
TEST(Log, ReadOnlyLogDropsEventsSilently) {
  TempDir dir;
  // Another user must be able to enter and write in the directory, so that the log's own mode is
  // what stops the write.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  dir.Write("events.log", "");
  std::filesystem::permissions(dir.File("events.log"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
  // Giving up root cannot be undone within a process, so a child does it and the test keeps its
  // rights.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The exit codes tell the parent which step failed: 3 for the change of user, 4 for opening
    // the store. _exit leaves out the exit handlers and the buffered output that the child
    // inherited from the test program.
    if (getuid() == 0 && setuid(65534) != 0) _exit(3);
    auto st = Store::Open(dir.Path());
    if (!st) _exit(4);
    (*st)->Log("start", "dropped");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and fails here, so a crash in Log() is noticed
  // too.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("events.log"), "");
}
#else
// Wine run as root ignores the read-only attribute, so the log is made unopenable by holding it
// open without sharing, as another program could.
TEST(Log, LockedLogDropsEventsSilently) {
  TempDir dir;
  dir.Write("events.log", "");
  // The share mode of 0 refuses every other open of the file until the handle is closed.
  HANDLE h = CreateFileW(std::filesystem::path(dir.File("events.log")).wstring().c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto st = OpenIn(dir);
  st->Log("start", "dropped");
  // Closed before the check, since the handle would keep dir.Read out as well.
  CloseHandle(h);
  EXPECT_EQ(dir.Read("events.log"), "");
}
#endif

TEST(Log, UnopenableLogDropsEventsSilently) {
  TempDir dir;
  // A directory in the log's place cannot be opened for writing by any user, and reading events
  // from it gives none.
  std::filesystem::create_directory(dir.File("events.log"));
  auto st = OpenIn(dir);
  st->Log("start", "dropped");
  EXPECT_TRUE(st->Events(10).empty());
}

TEST(MuteState, RoundTripAndClear) {
  TempDir dir;
  auto st = OpenIn(dir);
  // With no state.json yet, the blank record is returned.
  MuteState none = st->MuteState();
  EXPECT_FALSE(none.active);
  EXPECT_TRUE(none.windowEnd.IsZero());

  MuteState m;
  m.active = true;
  m.prayer = "maghrib";
  m.prevVolume = 0.42f;
  m.prevMuted = false;
  // The instant is 15:06 UTC and the offset is in seconds, so the file shows 19:06:00+04:00.
  m.windowEnd = base::Time{
      std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{15} + std::chrono::minutes{6},
      4 * 3600};
  m.device = "Speakers (Realtek(R) Audio)";
  ASSERT_TRUE(st->SaveMuteState(m));
  EXPECT_EQ(dir.Read("state.json"),
            "{\n  \"active\": true,\n  \"prayer\": \"maghrib\",\n  \"prevVolume\": 0.42,\n  \"prevMuted\": false,\n"
            "  \"windowEnd\": \"2025-03-01T19:06:00+04:00\",\n  \"device\": \"Speakers (Realtek(R) Audio)\",\n"
            "  \"deviceId\": null,\n  \"waiting\": [],\n  \"prevChannels\": []\n}");
  MuteState back = st->MuteState();
  EXPECT_TRUE(back.active);
  EXPECT_EQ(back.prayer, "maghrib");
  // Exact comparison works because the 0.42 in the file reads back as the same float.
  EXPECT_EQ(back.prevVolume, 0.42f);
  EXPECT_EQ(back.windowEnd.utc, m.windowEnd.utc);
  // The offset is checked apart from the instant: 15:06Z would be the same moment but a different
  // record.
  EXPECT_EQ(back.windowEnd.offset, m.windowEnd.offset);
  EXPECT_EQ(back.device, m.device);

  ASSERT_TRUE(st->ClearMuteState());
  // Clearing writes a blank record in place of the old one; the file is not removed.
  EXPECT_EQ(dir.Read("state.json"),
            "{\n  \"active\": false,\n  \"prayer\": \"\",\n  \"prevVolume\": 0,\n  \"prevMuted\": false,\n"
            "  \"windowEnd\": \"0001-01-01T00:00:00Z\",\n  \"device\": \"\",\n"
            "  \"deviceId\": null,\n  \"waiting\": [],\n  \"prevChannels\": []\n}");
  EXPECT_FALSE(st->MuteState().active);
}

TEST(MuteState, DamagedOrPartialFiles) {
  // Broken JSON gives a blank record, even when it is cut in the middle of "active": true. In
  // valid JSON a member of the wrong type is dropped alone: with prevVolume "loud" the mute stays
  // active and the volume reads as 0. An array is no record, so [true] is inactive.
  struct Case {
    std::string content;
    bool active;
  } cases[] = {
      {"", false},
      {"{\"active\": tru", false},
      {"\x89PNG\r\n\x1a\n\xff\xfe", false},
      {"{\"active\": true}", true},
      {"{\"active\": true, \"prevVolume\": \"loud\"}", true},
      {"[true]", false},
      {"{\"active\": true, \"windowEnd\": 12}", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("state.json", c.content);
    MuteState m = OpenIn(dir)->MuteState();
    EXPECT_EQ(m.active, c.active) << c.content;
    EXPECT_EQ(m.prevVolume, 0.0f);
    EXPECT_TRUE(m.windowEnd.IsZero());
    EXPECT_EQ(m.prayer, "");
  }
}

// A record that cannot be read may hold an active mute: it is kept, set aside by the next write.
TEST(MuteState, UnreadableFileIsSetAsideByTheNextWrite) {
  TempDir dir;
  auto st = OpenIn(dir);
  const std::string cut = "{\n  \"active\": true,\n  \"prayer\": \"dhuhr\",\n  \"prevVolume\": 0.6";
  dir.Write("state.json", cut);
  // This read finds the damage and raises the warning, but leaves moving the file to the next
  // write.
  EXPECT_FALSE(st->MuteState().active);
  EXPECT_EQ(dir.Read("state.json"), cut);
  ASSERT_EQ(st->Warnings().size(), 1u);
  ASSERT_TRUE(st->ClearMuteState());
  std::vector<std::string> aside;
  // The end of the set-aside name is not fixed, so the file is looked up by its prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = e.path().filename().string();
    if (name.starts_with("state.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(dir.Read(aside[0]), cut);
  auto events = st->Events(10);
  // One event from the failed read and, newest, one from setting the file aside.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].msg.starts_with("state.json could not be read — kept as " + aside[0])) << events[0].msg;
  auto warnings = st->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  // The lost record may have held a mute, so the user is told to look at the volume.
  EXPECT_NE(warnings[0].text.find("check the volume"), std::string::npos) << warnings[0].text;
  // The emptied record is ordinary again.
  ASSERT_TRUE(st->ClearMuteState());
  // The second clear finds a readable file and has nothing to report.
  EXPECT_EQ(st->Events(10).size(), 2u);
}

// An event always starts a line of its own, after a line cut short by a crash as well.
TEST(Log, EveryEventStartsOnAFreshLine) {
  TempDir dir;
  // The log ends inside this record with no newline. Appending straight to it would join the new
  // event to the broken one and lose both.
  const std::string cut = R"({"at":"2025-03-03T10:00:00+04:00","kind":"start","msg":"Dormel sta)";
  dir.Write("events.log", R"({"at":"2025-03-03T09:00:00+04:00","kind":"stop","msg":"before"})"
                          "\n" +
                              cut);
  auto st = OpenIn(dir);
  st->Log("warn", "after the crash");
  std::string log = dir.Read("events.log");
  // The broken piece stays in the log and is closed by a newline before the new event begins.
  EXPECT_TRUE(log.starts_with(R"({"at":"2025-03-03T09:00:00+04:00","kind":"stop","msg":"before"})"
                              "\n" +
                              cut + "\n{"))
      << log;
  auto events = st->Events(10);
  // The broken line does not parse, so two of the three lines are events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].msg, "after the crash");
  EXPECT_EQ(events[1].msg, "before");
}

#ifndef _WIN32
// A write cut short by a full disk is undone, so the next event is not glued onto half a line.
TEST(Log, ShortWriteIsUndone) {
  TempDir dir;
  auto st = OpenIn(dir);
  st->Log("start", "first");
  std::string before = dir.Read("events.log");
  {
    // Leaves room for 20 more bytes, while the next event has a message of 200 characters, so its
    // write stops partway. The block ends the limit before the last event is logged.
    testing::FileSizeLimit full(before.size() + 20);
    st->Log("warn", std::string(200, 'x'));
  }
  // The part that did fit has been cut off again, leaving the log byte for byte as it was.
  EXPECT_EQ(dir.Read("events.log"), before);
  st->Log("stop", "last");
  auto events = st->Events(10);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].msg, "last");
  EXPECT_EQ(events[1].msg, "first");
}
#endif

}  // namespace
}  // namespace dormel::store
