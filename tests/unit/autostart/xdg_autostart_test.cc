/*
 * Checks start-at-login on Linux, which rests on a .desktop entry in the autostart folder. The xdg
 * text builders are compared with fixed strings, and then Enable, Disable and Reconcile run with
 * XDG_CONFIG_HOME pointing at a temporary folder, away from the user's own entries. The last test
 * has gio launch written entries, with a small script reporting how it was started. EnvVar changes
 * the environment of the whole process, so these tests must not run on parallel threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "autostart/autostart.h"
#include "autostart/xdg_entry.h"
#include "base/fileio.h"
#include "support/temp_dir.h"

namespace dormel::autostart {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and puts it back afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below.
    if (const char* old = std::getenv(name)) old_ = old;
    // Null clears the variable while "" sets it to empty; the LnkPath cases need both.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(XdgEntry, ExecArgument) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/dormel/dormel", R"("/opt/dormel/dormel")"},
      {"/a b/c", R"("/a b/c")"},
      {R"(/q"x)", R"("/q\"x")"},
      {"/d$HOME/`id`", R"("/d\$HOME/\`id\`")"},
      {R"(/back\slash)", R"("/back\\slash")"},
      {"/50%f", R"("/50%%f")"},
      {"/it's;|&<>", R"("/it's;|&<>")"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(xdg::ExecArg(path), want) << path;
}

TEST(XdgEntry, StringValue) {
  // Only a leading space becomes \s, as it would otherwise be lost when the value is read; inner
  // spaces stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {R"(a\b)", R"(a\\b)"},
      {"l1\nl2", R"(l1\nl2)"},
      {"t\tr\r", R"(t\tr\r)"},
      {" lead and inner", R"(\slead and inner)"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(xdg::StringValue(value), want) << value;
}

TEST(XdgEntry, WholeEntry) {
  // Exec is escaped twice: as an argument dor"mel becomes dor\"mel, and as a string value the
  // backslash is doubled, giving dor\\"mel. Path is a plain string value, so it takes no quotes.
  EXPECT_EQ(xdg::EntryText(R"(/home/u/My Apps/dor"mel)"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Dormel\n"
            "Comment=Dormel — azaan audio guard\n"
            R"(Exec="/home/u/My Apps/dor\\"mel")"
            "\n"
            "Path=/home/u/My Apps\n");
}

TEST(XdgEntry, ExecutableFromLink) {
  testing::TempDir dir;
  dir.Write("dormel", "new build");
  dir.Write("kept (deleted)", "a file named so");
  // Linux adds " (deleted)" to the /proc/self/exe link once the running file is removed or
  // replaced. The suffix is dropped unless a file of the full name exists, as with "kept
  // (deleted)". "gone" shows that the shortened path need not exist, and "dormel(deleted)" that
  // the space is part of the suffix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.File("dormel"), dir.File("dormel")},
      {dir.File("dormel (deleted)"), dir.File("dormel")},
      {dir.File("gone (deleted)"), dir.File("gone")},
      {dir.File("kept (deleted)"), dir.File("kept (deleted)")},
      {dir.File("dormel(deleted)"), dir.File("dormel(deleted)")},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(xdg::ExecutableFromLink(link), want) << link;
}

TEST(LnkPath, FromTheEnvironment) {
  struct Case {
    const char* config;
    const char* home;
    std::string want;
  };
  // An empty variable counts as unset: XDG_CONFIG_HOME falls back to HOME/.config, and an empty
  // HOME gives the error.
  const std::vector<Case> cases = {
      {"/cfg", "/home/u", "/cfg/autostart/dormel.desktop"},
      {"", "/home/u", "/home/u/.config/autostart/dormel.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/dormel.desktop"},
      {nullptr, nullptr, "!file does not exist"},
      {"", "", "!file does not exist"},
  };
  for (const auto& c : cases) {
    EnvVar config("XDG_CONFIG_HOME", c.config);
    EnvVar home("HOME", c.home);
    auto got = LnkPath();
    // The "!" prefix marks an error message, so one string can hold either outcome.
    EXPECT_EQ(got ? *got : "!" + got.error().message, c.want);
  }
}

TEST(Reconcile, MakesTheFolderAgree) {
  // changed is true just where wanted and present differ; in the second case the file is
  // rewritten, yet changed stays false.
  struct Case {
    bool wanted, present;
    bool changed, after;
  };
  const std::vector<Case> cases = {
      {true, false, true, true},
      {true, true, false, true},
      {false, true, true, false},
      {false, false, false, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    EnvVar config("XDG_CONFIG_HOME", dir.Path().c_str());
    std::string entry = dir.File("autostart/dormel.desktop");
    if (c.present) {
      // The old entry names another program, so the text comparison below fails if Reconcile
      // leaves it as it was.
      ASSERT_TRUE(xdg::WriteEntry(entry, "/somewhere/old/dormel"));
    }
    auto changed = Reconcile(c.wanted);
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(Enabled(), c.after);
    // A present entry is written again, pointing at this program.
    if (c.after) {
      EXPECT_EQ(*base::ReadWholeFile(entry), xdg::EntryText(SelfPath()));
    }
  }
}

TEST(Reconcile, WithoutAnyFolder) {
  EnvVar config("XDG_CONFIG_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  EXPECT_FALSE(Enabled());
  auto on = Reconcile(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().message, "file does not exist");
  auto off = Reconcile(false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  // Disable() fails without a folder, while Reconcile(false) above treats the same state as
  // already off.
  EXPECT_FALSE(Disable());
}

TEST(Disable, AMissingEntryIsFine) {
  testing::TempDir dir;
  EnvVar config("XDG_CONFIG_HOME", dir.Path().c_str());
  EXPECT_TRUE(Disable());
  ASSERT_TRUE(Enable());
  EXPECT_TRUE(Enabled());
  EXPECT_TRUE(Disable());
  EXPECT_FALSE(Enabled());
}

TEST(PlatformMessages, LinuxWords) {
  const Messages& m = PlatformMessages();
  // The {} is still in the text here; it is a placeholder for the error, to be filled in later.
  EXPECT_STREQ(m.setupFailed, "start-at-login setup failed: {}");
  EXPECT_STREQ(m.startCreated, "start-at-login entry created in the autostart folder");
  EXPECT_STREQ(m.startRemoved, "start-at-login disabled (entry removed)");
  EXPECT_STREQ(m.updateFailed, "start-at-login update failed: {}");
  EXPECT_STREQ(m.settingsEnabled, "start-at-login enabled (entry created in the autostart folder)");
  EXPECT_STREQ(m.settingsRemoved, "start-at-login disabled (entry removed)");
}

// GLib's launcher, which desktop sessions use for autostart entries, runs the program itself:
// nothing in its path adds an argument or changes the command.
TEST(XdgEntry, LaunchesThePathAsOneProgram) {
  const std::vector<std::string> names = {"with space", "q\"uote", "d$HOME", "b`id`", "back\\slash",
                                          "semi;|&",    "it's",    "nl\nx",  "tab\tx"};
  for (const auto& name : names) {
    // A fresh folder for each name, so that a marker from the previous round cannot be taken for
    // this one's.
    testing::TempDir dir;
    fs::create_directories(fs::path(dir.Path()) / name);
    std::string exe = (fs::path(dir.Path()) / name / "prog").string();
    std::string marker = dir.File("marker");
    // The script writes its argument count and working directory, such as "0|/tmp/x/with space". A
    // badly quoted path would raise the count or keep the script from running. The marker sits
    // outside the oddly named folder, so its own path needs only single quotes.
    base::AtomicReplace(exe, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$PWD\" > '" + marker + "'\n");
    fs::permissions(exe, fs::perms::owner_all);
    std::string entry = dir.File("entry.desktop");
    ASSERT_TRUE(xdg::WriteEntry(entry, exe));
    ASSERT_EQ(std::system(("gio launch '" + entry + "' >/dev/null 2>&1").c_str()), 0) << name;
    std::string got;
    // gio may return before the script has written its marker, so the test polls for up to 200 ×
    // 10 ms, about two seconds. If nothing appears, got stays empty and the comparison fails.
    for (int i = 0; i < 200 && got.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      auto text = base::ReadWholeFile(marker);
      if (text) got = *text;
    }
    // The directory part confirms that the entry's Path key survived its escaping too.
    EXPECT_EQ(got, "0|" + (fs::path(dir.Path()) / name).string()) << name;
  }
}

}  // namespace
}  // namespace dormel::autostart
