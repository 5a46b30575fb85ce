// The tray through libayatana-appindicator (StatusNotifierItem) and GTK 3, both loaded at run
// time: the program neither links against them nor needs them where no tray can be shown.
#ifndef __linux__
#error "Linux only"
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/platform.h"
#include "app/tray.h"
#include "base/env.h"

namespace dormel::app {

namespace {

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;

// The GLib, GTK and indicator entry points the tray uses.
struct Gtk {
  int (*initCheck)(int*, char***) = nullptr;
  void (*main)() = nullptr;
  void (*mainQuit)() = nullptr;
  void* (*menuNew)() = nullptr;
  void* (*menuItemNewWithLabel)(const char*) = nullptr;
  void* (*separatorMenuItemNew)() = nullptr;
  void (*menuShellAppend)(void*, void*) = nullptr;
  void (*widgetShow)(void*) = nullptr;
  void (*widgetSetTooltipText)(void*, const char*) = nullptr;
  unsigned long (*signalConnectData)(void*, const char*, void (*)(), void*, void*, int) = nullptr;
  unsigned (*idleAdd)(int (*)(void*), void*) = nullptr;
  void* (*indicatorNew)(const char*, const char*, int) = nullptr;
  void (*indicatorSetStatus)(void*, int) = nullptr;
  void (*indicatorSetMenu)(void*, void*) = nullptr;
  void (*indicatorSetIconFull)(void*, const char*, const char*) = nullptr;
  void (*indicatorSetIconThemePath)(void*, const char*) = nullptr;
  void (*indicatorSetTitle)(void*, const char*) = nullptr;
};

// A folder of this process's own for the tray's picture (mode 0700, fresh name), below `parent`.
std::string MakePrivateFolder(const std::string& parent) {
  std::string pattern = parent + "/dormel-tray-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// Writes `bytes` to a file that this call creates: an existing file or link at `path` is
// never opened, truncated or followed.
bool WriteNewFile(const std::string& path, std::span<const unsigned char> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = ::close(fd) == 0 && done == bytes.size();
  if (!ok) ::unlink(path.c_str());
  return ok;
}

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

std::optional<Gtk> LoadGtk() {
  // The indicator library brings GTK 3, GObject and GLib with it; dlsym on its handle finds
  // their symbols too.
  void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  Gtk g;
  bool ok = Bind(lib, "gtk_init_check", g.initCheck) && Bind(lib, "gtk_main", g.main) &&
            Bind(lib, "gtk_main_quit", g.mainQuit) && Bind(lib, "gtk_menu_new", g.menuNew) &&
            Bind(lib, "gtk_menu_item_new_with_label", g.menuItemNewWithLabel) &&
            Bind(lib, "gtk_separator_menu_item_new", g.separatorMenuItemNew) &&
            Bind(lib, "gtk_menu_shell_append", g.menuShellAppend) && Bind(lib, "gtk_widget_show", g.widgetShow) &&
            Bind(lib, "gtk_widget_set_tooltip_text", g.widgetSetTooltipText) &&
            Bind(lib, "g_signal_connect_data", g.signalConnectData) && Bind(lib, "g_idle_add", g.idleAdd) &&
            Bind(lib, "app_indicator_new", g.indicatorNew) &&
            Bind(lib, "app_indicator_set_status", g.indicatorSetStatus) &&
            Bind(lib, "app_indicator_set_menu", g.indicatorSetMenu) &&
            Bind(lib, "app_indicator_set_icon_full", g.indicatorSetIconFull) &&
            Bind(lib, "app_indicator_set_icon_theme_path", g.indicatorSetIconThemePath) &&
            Bind(lib, "app_indicator_set_title", g.indicatorSetTitle);
  if (!ok) {
    dlclose(lib);
    return std::nullopt;
  }
  return g;
}

class LinuxTray final : public Tray {
 public:
  LinuxTray(Gtk gtk, ReadyHandler ready, ExitHandler exit) : g_(gtk), ready_(std::move(ready)), exit_(std::move(exit)) {
    iconParent_ = base::EnvironmentVariable("XDG_RUNTIME_DIR");
    if (iconParent_.empty()) iconParent_ = "/tmp";
    iconName_ = "dormel-tray-" + std::to_string(ProcessId());
  }

  // Main thread: makes the indicator and runs the loop until the tray ends.
  void Run() {
    menu_ = g_.menuNew();
    indicator_ = g_.indicatorNew("dormel", "dormel", kCategoryApplicationStatus);
    g_.indicatorSetStatus(indicator_, kStatusActive);
    g_.indicatorSetMenu(indicator_, menu_);
    std::thread([this] { ready_(*this); }).detach();
    std::thread([this] {
      WaitForExitSignal();
      Quit();
    }).detach();
    g_.main();
    RunExit();
  }

  void SetIcon(std::span<const unsigned char> ico) override {
    auto img = PickIcoImage(ico, 64);
    if (!img) return;
    std::string dir;
    {
      std::lock_guard lock(mu_);
      if (iconDir_.empty()) iconDir_ = MakePrivateFolder(iconParent_);
      if (iconDir_.empty()) return;
      dir = iconDir_;
      std::string path = IconPath();
      ::unlink(path.c_str());
      if (!WriteNewFile(path, img->bytes)) return;
    }
    Post([this, dir] {
      g_.indicatorSetIconThemePath(indicator_, dir.c_str());
      g_.indicatorSetIconFull(indicator_, iconName_.c_str(), "Dormel");
    });
  }

  void SetTooltip(const std::string& text) override {
    Post([this, text] { g_.indicatorSetTitle(indicator_, text.c_str()); });
  }

  int AddItem(const std::string& title, const std::string& tooltip) override {
    int id;
    {
      std::lock_guard lock(mu_);
      id = ++lastId_;
    }
    Post([this, id, title, tooltip] {
      void* item = g_.menuItemNewWithLabel(title.c_str());
      g_.widgetSetTooltipText(item, tooltip.c_str());
      Click& c = clickers_.emplace_back(Click{this, id});
      g_.signalConnectData(item, "activate", reinterpret_cast<void (*)()>(&LinuxTray::Activated), &c, nullptr, 0);
      Append(item);
    });
    return id;
  }

  void AddSeparator() override {
    Post([this] { Append(g_.separatorMenuItemNew()); });
  }

  void Quit() override {
    clicks_.Close();
    Post([this] {
      g_.indicatorSetStatus(indicator_, kStatusPassive);
      g_.mainQuit();
    });
    RunExit();
  }

 private:
  struct Click {
    LinuxTray* tray;
    int id;
  };

  static void Activated(void*, void* data) {
    auto* c = static_cast<Click*>(data);
    c->tray->clicks_.Raise(c->id);
  }

  // Main thread. The indicator was given the menu once, in Run, and exports every item
  // appended to it since; handing it the same menu again would drop the menu's last reference.
  void Append(void* item) {
    g_.menuShellAppend(menu_, item);
    g_.widgetShow(item);
  }

  // Runs `fn` on the main thread, in the order posted.
  void Post(std::function<void()> fn) {
    auto* job = new std::function<void()>(std::move(fn));
    g_.idleAdd(
        [](void* p) -> int {
          auto* f = static_cast<std::function<void()>*>(p);
          (*f)();
          delete f;
          return 0;
        },
        job);
  }

  void RunExit() {
    std::call_once(exitOnce_, [this] {
      RemoveIcon();
      exit_(ExitCause::Quit);
    });
  }

  // Under mu_ once iconDir_ is set.
  std::string IconPath() const { return iconDir_ + "/" + iconName_ + ".png"; }

  void RemoveIcon() {
    std::lock_guard lock(mu_);
    if (iconDir_.empty()) return;
    ::unlink(IconPath().c_str());
    ::rmdir(iconDir_.c_str());
  }

  Gtk g_;
  ReadyHandler ready_;
  ExitHandler exit_;
  std::once_flag exitOnce_;
  std::string iconParent_;
  std::string iconName_;
  std::mutex mu_;
  std::string iconDir_;  // made by the first SetIcon; under mu_
  int lastId_ = 0;
  // Main thread only.
  void* indicator_ = nullptr;
  void* menu_ = nullptr;
  std::deque<Click> clickers_;
};

bool HasDisplay() {
  return !base::EnvironmentVariable("DISPLAY").empty() || !base::EnvironmentVariable("WAYLAND_DISPLAY").empty();
}

}  // namespace

bool RunTray(ReadyHandler ready, ExitHandler exit) {
  // Without a display GTK is not even loaded, so the program stays as lean as it was.
  if (!HasDisplay()) return false;
  auto gtk = LoadGtk();
  if (!gtk) return false;
  int argc = 0;
  if (!gtk->initCheck(&argc, nullptr)) return false;
  // Lives until the process ends: the ready thread and the click loop may outlast this call.
  auto* tray = new LinuxTray(*gtk, std::move(ready), std::move(exit));
  tray->Run();
  return true;
}

}  // namespace dormel::app
