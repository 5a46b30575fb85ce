#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/warning_codes.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace dormel::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The names in `dir` that start with `prefix`, whatever they are (a directory or a link too).
std::vector<std::string> NamesLike(const TempDir& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Puts something that is not a readable data file at dir/name.
struct Oddity {
  std::string what;
  std::function<void(const TempDir&, const std::string& name, uint64_t limit)> make;
  std::string reason;  // in the error event
};

const std::vector<Oddity>& Oddities() {
  static const std::vector<Oddity> all = {
      {"a directory",
       [](const TempDir& dir, const std::string& name, uint64_t) {
         fs::create_directories(dir.File(name) + "/inside");
       },
       "Is a directory"},
#ifndef _WIN32
      // Windows gives symbolic links to administrators only, and Wine does not make them.
      {"a dangling link",
       [](const TempDir& dir, const std::string& name, uint64_t) {
         fs::create_symlink(dir.File("gone/" + name), dir.File(name));
       },
       "No such file or directory"},
#endif
      // Sparse: the size is there without the bytes.
      {"a file over the limit",
       [](const TempDir& dir, const std::string& name, uint64_t limit) {
         dir.Write(name, "{}");
         fs::resize_file(dir.File(name), limit + 1);
       },
       "larger than "},
  };
  return all;
}

// The settings and the mute record: each oddity is reported once as unreadable, and the next
// save sets it aside and writes a fresh file, as it does with a damaged file.
TEST(OddFiles, RecordsAreReportedAndSetAsideByTheNextSave) {
  struct Record {
    std::string name;
    std::function<void(Store&)> read;
    std::function<base::Result<void>(Store&)> save;
    std::string warning;
  } records[] = {
      {"settings.json", [](Store& st) { EXPECT_EQ(st.Settings().leadMinutes, DefaultSettings().leadMinutes); },
       [](Store& st) { return st.SaveSettings(DefaultSettings()); },
       "settings.json could not be read — the default settings are in use"},
      {"state.json", [](Store& st) { EXPECT_FALSE(st.MuteState().active); },
       [](Store& st) { return st.ClearMuteState(); }, "state.json could not be read — a mute it recorded"},
  };
  for (const auto& rec : records) {
    for (const auto& odd : Oddities()) {
      SCOPED_TRACE(rec.name + " as " + odd.what);
      TempDir dir;
      odd.make(dir, rec.name, 1 << 20);
      auto st = std::move(*Store::Open(dir.Path()));
      rec.read(*st);
      rec.read(*st);
      if (rec.name == "settings.json") {
        EXPECT_TRUE(st->SettingsLost());
      }
      auto events = st->Events(10);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, "error");
      EXPECT_TRUE(events[0].msg.starts_with(rec.name + " could not be read (")) << events[0].msg;
      EXPECT_TRUE(Contains(events[0].msg, odd.reason)) << events[0].msg;
      auto warnings = st->Warnings();
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0].text.starts_with(rec.warning)) << warnings[0].text;

      ASSERT_TRUE(rec.save(*st));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(rec.name))));
      auto aside = NamesLike(dir, rec.name + ".unreadable-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir.File(aside[0]))));
      events = st->Events(10);
      ASSERT_EQ(events.size(), 2u);
      EXPECT_TRUE(events[0].msg.starts_with(rec.name + " could not be read — kept as " + aside[0] + " ("))
          << events[0].msg;
      warnings = st->Warnings();
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(Contains(warnings[0].text, aside[0])) << warnings[0].text;
      EXPECT_FALSE(dir.Exists(rec.name + ".tmp"));
      if (rec.name == "settings.json") {
        EXPECT_FALSE(st->SettingsLost());
      }
      // A new start finds the set-aside file, and nothing else to report.
      EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Warnings(), warnings);
    }
  }
}

// The archive: each oddity is set aside at start, and the first upload starts a new one.
// Each file's warnings carry a code of their own and, as values, what their text names beyond the
// file: the dashboard words them from these in every language.
TEST(Warnings, CarryTheirFilesCodeAndTheValuesOfTheirText) {
  struct Case {
    std::string name;
    std::string_view unreadable, setAside;
  };
  for (const Case& c : {Case{"settings.json", kSettingsUnreadableCode, kSettingsSetAsideCode},
                        Case{"state.json", kStateUnreadableCode, kStateSetAsideCode},
                        Case{"months.json", kMonthsUnreadableCode, kMonthsSetAsideCode}}) {
    Warning unreadable = UnreadableWarning(c.name);
    EXPECT_EQ(unreadable.code, c.unreadable);
    EXPECT_TRUE(unreadable.values.empty());
    EXPECT_TRUE(unreadable.text.starts_with(c.name + " could not be read — ")) << unreadable.text;
    const std::string aside = c.name + ".unreadable-20250101T000000";
    Warning setAside = SetAsideWarning(c.name, aside);
    EXPECT_EQ(setAside.code, c.setAside);
    EXPECT_EQ(setAside.values, std::vector<std::string>{aside});
    EXPECT_TRUE(setAside.text.starts_with(c.name + " could not be read and is kept as " + aside)) << setAside.text;
  }
  Warning log = UnwritableLogWarning("events.log", "Permission denied");
  EXPECT_EQ(log.code, kLogUnwritableCode);
  EXPECT_EQ(log.values, std::vector<std::string>{"Permission denied"});
  EXPECT_EQ(log.text,
            "events.log cannot be written (Permission denied) — events are not being recorded until it can be.");
}

TEST(OddFiles, ArchiveIsSetAsideAtStart) {
  for (const auto& odd : Oddities()) {
    SCOPED_TRACE("months.json as " + odd.what);
    TempDir dir;
    odd.make(dir, "months.json", 64 << 20);
    auto st = std::move(*Store::Open(dir.Path()));
    EXPECT_TRUE(st->Months().empty());
    auto aside = NamesLike(dir, "months.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    auto events = st->Events(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "error");
    EXPECT_TRUE(events[0].msg.starts_with("months.json could not be read — kept as " + aside[0] + " ("))
        << events[0].msg;
    EXPECT_TRUE(Contains(events[0].msg, odd.reason)) << events[0].msg;
    auto warnings = st->Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.starts_with("months.json could not be read and is kept as " + aside[0]))
        << warnings[0].text;

    timings::MonthTable t;
    t.region = "ae-dubai";
    t.year = 2025;
    t.month = 3;
    ASSERT_TRUE(st->AddMonth(t));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File("months.json"))));
    EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Months().size(), 1u);
    EXPECT_FALSE(dir.Exists("months.json.tmp"));
  }
}

TEST(OddFiles, FilesAtTheLimitAreRead) {
  TempDir dir;
  std::string settings = R"({"leadMinutes": 9})";
  dir.Write("settings.json", settings + std::string((1 << 20) - settings.size(), ' '));
  auto st = std::move(*Store::Open(dir.Path()));
  EXPECT_EQ(st->Settings().leadMinutes, 9);
  EXPECT_TRUE(st->Warnings().empty());
}

#ifndef _WIN32
// A save that fails says so in the log and leaves the file it was replacing as it was, with no
// half-written file beside it.
TEST(FailedSave, IsLoggedAndLeavesNoTemporaryFile) {
  struct Case {
    std::string name;
    std::function<base::Result<void>(Store&)> save;
  } cases[] = {
      {"settings.json",
       [](Store& st) {
         Settings s = DefaultSettings();
         s.regionId = std::string(4000, 'x');
         return st.SaveSettings(s);
       }},
      {"state.json",
       [](Store& st) {
         MuteState m;
         m.active = true;
         m.device = std::string(4000, 'x');
         return st.SaveMuteState(m);
       }},
      {"months.json",
       [](Store& st) {
         timings::MonthTable t;
         t.region = "ae-dubai";
         t.sourceNote = std::string(4000, 'x');
         auto added = st.AddMonth(t);
         return added ? base::Result<void>{} : std::unexpected(added.error());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.name, c.name == "months.json" ? "[]" : "{}");
    auto st = std::move(*Store::Open(dir.Path()));
    {
      testing::FileSizeLimit full(2000);
      ASSERT_FALSE(c.save(*st));
      ASSERT_FALSE(c.save(*st));  // the same failure again is not logged again
    }
    EXPECT_FALSE(dir.Exists(c.name + ".tmp"));
    EXPECT_EQ(dir.Read(c.name), c.name == "months.json" ? "[]" : "{}");
    auto events = st->Events(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "error");
    EXPECT_TRUE(events[0].msg.starts_with(c.name + " could not be saved: write " + dir.File(c.name + ".tmp") + ": "))
        << events[0].msg;
  }
}
#endif

// The settings are read from the file once and kept: a change behind the program's back counts
// from the next start, or from the program's own next save.
TEST(Settings, ReadOnceAndAgainAfterASave) {
  TempDir dir;
  dir.Write("settings.json", R"({"leadMinutes": 7})");
  auto st = std::move(*Store::Open(dir.Path()));
  EXPECT_EQ(st->Settings().leadMinutes, 7);
  dir.Write("settings.json", R"({"leadMinutes": 9})");
  EXPECT_EQ(st->Settings().leadMinutes, 7);
  EXPECT_EQ(std::move(*Store::Open(dir.Path()))->Settings().leadMinutes, 9);

  Settings s = DefaultSettings();
  s.leadMinutes = 12;
  ASSERT_TRUE(st->SaveSettings(s));
  EXPECT_EQ(st->Settings().leadMinutes, 12);
  // A save that fails changes nothing on disk, and the file is what is read.
  fs::create_directory(dir.File("settings.json.tmp"));
  s.leadMinutes = 14;
  EXPECT_FALSE(st->SaveSettings(s));
  EXPECT_EQ(st->Settings().leadMinutes, 12);
}

// An event log that cannot be written is one warning, for as long as it cannot be.
TEST(Log, UnwritableLogIsOneWarning) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> make;
    std::function<void(const TempDir&)> mend;
  } cases[] = {
      {"a directory", [](const TempDir& dir) { fs::create_directory(dir.File("events.log")); },
       [](const TempDir& dir) { fs::remove(dir.File("events.log")); }},
#ifndef _WIN32
      {"a dangling link",
       [](const TempDir& dir) { fs::create_symlink(dir.File("gone/events.log"), dir.File("events.log")); },
       [](const TempDir& dir) { fs::create_directory(dir.File("gone")); }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    auto st = std::move(*Store::Open(dir.Path()));
    EXPECT_TRUE(st->Warnings().empty());
    for (int i = 0; i < 3; ++i) st->Log("start", fmt::format("dropped {}", i));
    auto warnings = st->Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.starts_with("events.log cannot be written (open " + dir.File("events.log") + ": "))
        << warnings[0].text;
    EXPECT_TRUE(warnings[0].text.ends_with(") — events are not being recorded until it can be.")) << warnings[0].text;

    c.mend(dir);
    st->Log("start", "kept");
    EXPECT_TRUE(st->Warnings().empty());
    auto events = st->Events(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, "kept");
  }
}

}  // namespace
}  // namespace dormel::store
