// The startup shortcut through the real Windows Script Host shell object (Wine's wshom under
// Wine), read back through the shell's own link interface.

#include <windows.h>

#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "autostart/autostart.h"
#include "base/win32.h"

namespace dormel::autostart {
namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

// iconIndex starts at -1 so that an index of 0 in a test must have come from the link.
struct Link {
  std::wstring target, workingDirectory, iconPath, description, arguments;
  int iconIndex = -1;
};

// Reads a shell link on a COM thread of its own, so that the test's thread never joins an
// apartment (the code under test must not rely on its caller's).
std::optional<Link> ReadLink(const std::wstring& path) {
  std::optional<Link> out;
  // The thread is joined before the function returns, so it can fill out by reference and the
  // result is complete when it is read.
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    {
      // The inner block releases the COM pointers before CoUninitialize; releasing them afterwards
      // would call into an apartment already closed.
      ComPtr<IShellLinkW> link;
      ComPtr<IPersistFile> file;
      wchar_t buf[MAX_PATH * 2];
      Link l;
      // One buffer serves all the getters, so each text is copied before the next call overwrites
      // it. The comma expression yields true to keep the chain going, and a failure at any step
      // leaves out empty.
      if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
          SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, SLGP_RAWPATH)) && (l.target = buf, true) &&
          SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 2)) && (l.workingDirectory = buf, true) &&
          SUCCEEDED(link->GetIconLocation(buf, MAX_PATH * 2, &l.iconIndex)) && (l.iconPath = buf, true) &&
          SUCCEEDED(link->GetDescription(buf, MAX_PATH * 2)) && (l.description = buf, true) &&
          SUCCEEDED(link->GetArguments(buf, MAX_PATH * 2)) && (l.arguments = buf, true)) {
        out = l;
      }
    }
    CoUninitialize();
  }).join();
  return out;
}

// Writes a link to some other program, as an older copy of Dormel elsewhere would have left.
bool WriteForeignLink(const std::wstring& path, const std::wstring& target) {
  bool ok = false;
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    {
      ComPtr<IShellLinkW> link;
      ComPtr<IPersistFile> file;
      // ok stays false if COM cannot start or any step fails. The target has to be set before Save
      // writes the file.
      ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
           SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link.As(&file)) &&
           SUCCEEDED(file->Save(path.c_str(), TRUE));
    }
    CoUninitialize();
  }).join();
  return ok;
}

std::wstring ExePath() {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
  return std::wstring(buf, n);
}

std::wstring StartupFolder() {
  wchar_t* path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &path))) out = path;
  // The path has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return out;
}

// Windows paths ignore case, so the same file may come back spelled differently. The final TRUE
// asks for a comparison without case, and -1 marks each string as null-terminated.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // A length of 0 can mean empty or unset. Only ERROR_ENVVAR_NOT_FOUND leaves old_ without a
    // value, so that an empty variable is put back as empty and not removed.
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buf, n);
    SetEnvironmentVariableW(name, value);
  }
  // A null value removes the variable, which restores the unset state.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A private APPDATA folder, removed again at the end.
class TempAppData {
 public:
  explicit TempAppData(bool withStartupFolder) {
    // The process id keeps test processes running at the same time apart. A folder left by an
    // earlier run with the same id is cleared first.
    root_ = fs::temp_directory_path() / (L"dormel-appdata-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root_);
    // Without the Startup folder only the root exists, so link() names a file in a missing
    // directory.
    fs::create_directories(withStartupFolder ? startup() : root_);
  }
  ~TempAppData() {
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path startup() const { return root_ / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Startup"; }
  std::wstring link() const { return (startup() / L"Dormel.lnk").wstring(); }

 private:
  fs::path root_;
};

TEST(Shortcut, LinkPathIsDormelLnkInTheStartupFolder) {
  auto path = LnkPath();
  ASSERT_TRUE(path.has_value()) << path.error().message;
  std::wstring startup = StartupFolder();
  // The shell's own answer is the reference here. An empty one would turn the expected path into
  // just "\Dormel.lnk".
  ASSERT_FALSE(startup.empty());
  EXPECT_TRUE(SameText(base::Widen(*path), startup + L"\\Dormel.lnk")) << *path;
}

// The whole round in the real Startup folder of the user (of the Wine prefix under Wine).
TEST(Shortcut, ReconcileWritesRewritesAndRemovesTheLink) {
  std::wstring link = StartupFolder() + L"\\Dormel.lnk";
  // This has to come before the first Reconcile, since the rest of the test overwrites and finally
  // deletes the link.
  if (Exists(link)) GTEST_SKIP() << "a Dormel.lnk is already in the Startup folder; left alone";
  const std::wstring exe = ExePath();
  const std::wstring folder = fs::path(exe).parent_path().wstring();

  auto created = Reconcile(true);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  // The returned bool says whether start-at-login was switched, not whether a file was written:
  // true here, but false for the rewrite below.
  EXPECT_TRUE(*created);
  EXPECT_TRUE(Enabled());
  auto read = ReadLink(link);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(SameText(read->target, exe)) << base::Narrow(read->target);
  EXPECT_TRUE(SameText(read->workingDirectory, folder)) << base::Narrow(read->workingDirectory);
  EXPECT_TRUE(SameText(read->iconPath, exe)) << base::Narrow(read->iconPath);
  EXPECT_EQ(read->iconIndex, 0);
  EXPECT_EQ(read->description, L"Dormel \u2014 azaan audio guard");
  EXPECT_EQ(read->arguments, L"");

  // A link left pointing elsewhere is written again for this executable, without a change.
  ASSERT_TRUE(WriteForeignLink(link, L"C:\\windows\\notepad.exe"));
  auto again = Reconcile(true);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_FALSE(*again);
  read = ReadLink(link);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(SameText(read->target, exe)) << base::Narrow(read->target);

  auto removed = Reconcile(false);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Enabled());

  auto nothing = Reconcile(false);
  ASSERT_TRUE(nothing.has_value()) << nothing.error().message;
  EXPECT_FALSE(*nothing);
}

TEST(Shortcut, WithoutAppDataTheLinkHasNoPlace) {
  // The cast gives nullptr the type const wchar_t*, because the elements of a braced list must
  // agree on one type.
  for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    ScopedEnv env(L"APPDATA", value);
    EXPECT_EQ(LnkPath().error().message, "file does not exist");
    EXPECT_FALSE(Enabled());
    auto on = Reconcile(true);
    ASSERT_FALSE(on.has_value());
    EXPECT_EQ(on.error().message, "file does not exist");
    EXPECT_EQ(Disable().error().message, "file does not exist");
    // Switching off succeeds with no change although Disable() reports an error for the same
    // environment: where a link has no place, none can be present.
    auto off = Reconcile(false);
    ASSERT_TRUE(off.has_value()) << off.error().message;
    EXPECT_FALSE(*off);
  }
}

TEST(Shortcut, DisableOfAMissingLinkSucceeds) {
  // Windows has separate errors for a missing file and a missing folder; Disable() must accept
  // both as already removed.
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "Startup folder present" : "no Startup folder");
    TempAppData appdata(folder);
    // Declared after appdata, so it is destroyed first and APPDATA is restored before the folder
    // goes. root() returns a temporary, which lasts long enough because ScopedEnv uses the value
    // only in its constructor.
    ScopedEnv env(L"APPDATA", appdata.root().c_str());
    auto st = Disable();
    EXPECT_TRUE(st.has_value()) << st.error().message;
  }
}

TEST(Shortcut, LinkFollowsAppData) {
  TempAppData appdata(true);
  ScopedEnv env(L"APPDATA", appdata.root().c_str());
  auto st = Enable();
  ASSERT_TRUE(st.has_value()) << st.error().message;
  EXPECT_TRUE(Exists(appdata.link()));
  EXPECT_TRUE(Enabled());
  auto read = ReadLink(appdata.link());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(SameText(read->target, ExePath()));
}

TEST(Shortcut, AFailedSaveIsReportedAndLeavesNoFile) {
  TempAppData appdata(false);  // no Startup folder to save into
  ScopedEnv env(L"APPDATA", appdata.root().c_str());
  auto st = Enable();
  ASSERT_FALSE(st.has_value());
  const std::string& text = st.error().message;
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(Exists(appdata.link()));
  EXPECT_FALSE(Enabled());
  // The wording is not fixed by the test, so it is recorded in the test report for reading.
  RecordProperty("error", text);
}

}  // namespace
}  // namespace dormel::autostart
