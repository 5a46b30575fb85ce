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
constexpr int kBusSession = 2;
constexpr unsigned kRegisterCheckSeconds = 5;
constexpr int kMaxRemakes = 3;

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
  unsigned (*timeoutAddSeconds)(unsigned, int (*)(void*), void*) = nullptr;
  void (*objectRunDispose)(void*) = nullptr;
  void (*objectUnref)(void*) = nullptr;
  void* (*busGetSync)(int, void*, void*) = nullptr;
  void* (*connectionCallSync)(void*, const char*, const char*, const char*, const char*, void*, const void*, int, int,
                              void*, void*) = nullptr;
  void* (*variantNew)(const char*, ...) = nullptr;
  void (*variantGet)(void*, const char*, ...) = nullptr;
  void (*variantUnref)(void*) = nullptr;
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
  bool ok =
      Bind(lib, "gtk_init_check", g.initCheck) && Bind(lib, "gtk_main", g.main) &&
      Bind(lib, "gtk_main_quit", g.mainQuit) && Bind(lib, "gtk_menu_new", g.menuNew) &&
      Bind(lib, "gtk_menu_item_new_with_label", g.menuItemNewWithLabel) &&
      Bind(lib, "gtk_separator_menu_item_new", g.separatorMenuItemNew) &&
      Bind(lib, "gtk_menu_shell_append", g.menuShellAppend) && Bind(lib, "gtk_widget_show", g.widgetShow) &&
      Bind(lib, "gtk_widget_set_tooltip_text", g.widgetSetTooltipText) &&
      Bind(lib, "g_signal_connect_data", g.signalConnectData) && Bind(lib, "g_idle_add", g.idleAdd) &&
      Bind(lib, "app_indicator_new", g.indicatorNew) && Bind(lib, "app_indicator_set_status", g.indicatorSetStatus) &&
      Bind(lib, "app_indicator_set_menu", g.indicatorSetMenu) &&
      Bind(lib, "app_indicator_set_icon_full", g.indicatorSetIconFull) &&
      Bind(lib, "app_indicator_set_icon_theme_path", g.indicatorSetIconThemePath) &&
      Bind(lib, "app_indicator_set_title", g.indicatorSetTitle) &&
      Bind(lib, "g_timeout_add_seconds", g.timeoutAddSeconds) &&
      Bind(lib, "g_object_run_dispose", g.objectRunDispose) && Bind(lib, "g_object_unref", g.objectUnref) &&
      Bind(lib, "g_bus_get_sync", g.busGetSync) && Bind(lib, "g_dbus_connection_call_sync", g.connectionCallSync) &&
      Bind(lib, "g_variant_new", g.variantNew) && Bind(lib, "g_variant_get", g.variantGet) &&
      Bind(lib, "g_variant_unref", g.variantUnref);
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
    // Held before the indicator exists: see CheckRegistered.
    bus_ = g_.busGetSync(kBusSession, nullptr, nullptr);
    menu_ = g_.menuNew();
    MakeIndicator();
    g_.timeoutAddSeconds(kRegisterCheckSeconds, &LinuxTray::CheckRegistered, this);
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
      iconDirShown_ = dir;
      ShowIcon();
    });
  }

  void SetTooltip(const std::string& text) override {
    Post([this, text] {
      title_ = text;
      g_.indicatorSetTitle(indicator_, title_.c_str());
    });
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

  // Main thread. The menu is shared by every indicator made; each holds a reference to it.
  void MakeIndicator() {
    registered_ = false;
    indicator_ = g_.indicatorNew("dormel", "dormel", kCategoryApplicationStatus);
    g_.signalConnectData(indicator_, "connection-changed", reinterpret_cast<void (*)()>(&LinuxTray::ConnectionChanged),
                         this, nullptr, 0);
    if (!iconDirShown_.empty()) ShowIcon();
    if (!title_.empty()) g_.indicatorSetTitle(indicator_, title_.c_str());
    g_.indicatorSetStatus(indicator_, kStatusActive);
    g_.indicatorSetMenu(indicator_, menu_);
  }

  void ShowIcon() {
    g_.indicatorSetIconThemePath(indicator_, iconDirShown_.c_str());
    g_.indicatorSetIconFull(indicator_, iconName_.c_str(), "Dormel");
  }

  static void ConnectionChanged(void* indicator, int connected, void* data) {
    auto* self = static_cast<LinuxTray*>(data);
    if (indicator == self->indicator_) self->registered_ = connected != 0;
  }

  // The indicator library looks for the desktop's watcher and fetches the session bus side by
  // side; when the watcher is found first it asks for a proxy on a bus it does not have yet,
  // and its item is never registered. Holding the bus before the indicator exists makes that
  // rare; this check mends the rest (and a watcher that turned the item away) by making the
  // indicator again, a few times, while a watcher is present and the item is not registered.
  static int CheckRegistered(void* data) {
    auto* self = static_cast<LinuxTray*>(data);
    if (self->registered_ || self->remakes_ >= kMaxRemakes) return 0;
    if (self->WatcherPresent()) {
      ++self->remakes_;
      self->RemakeIndicator();
    }
    return 1;
  }

  bool WatcherPresent() {
    if (!bus_) return false;
    void* reply = g_.connectionCallSync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_.variantNew("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
                                        0, 2000, nullptr, nullptr);
    if (!reply) return false;
    int present = 0;
    g_.variantGet(reply, "(b)", &present);
    g_.variantUnref(reply);
    return present != 0;
  }

  // The new indicator takes its reference to the shared menu before the old one lets go.
  // Disposing drops the old item's objects from the bus even while the library still holds a
  // reference to it; the new one puts its own under the same id once it has the bus.
  void RemakeIndicator() {
    void* old = indicator_;
    MakeIndicator();
    g_.indicatorSetStatus(old, kStatusPassive);
    g_.objectRunDispose(old);
    g_.objectUnref(old);
  }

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
  void* bus_ = nullptr;
  bool registered_ = false;
  int remakes_ = 0;
  std::string iconDirShown_;
  std::string title_;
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
