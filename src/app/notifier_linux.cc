// Desktop notifications over the session bus (org.freedesktop.Notifications), through GIO loaded
// at run time, on a thread of their own with a main loop of its own: a notification server that
// is slow or missing never holds up the caller.
#ifndef __linux__
#error "Linux only"
#endif

#include <dlfcn.h>

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/platform.h"

namespace dormel::app {

namespace {

constexpr int kBusSession = 2;
constexpr int kCallTimeoutMs = 3000;
constexpr int kDefaultExpiry = -1;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kNoService = "org.freedesktop.DBus.Error.ServiceUnknown";
constexpr const char* kNotStarted = "org.freedesktop.DBus.Error.Spawn.";  // a service the bus could not start

// GError's layout, which is part of GLib's stable interface.
struct GError {
  uint32_t domain;
  int code;
  char* message;
};

using SourceFunc = int (*)(void*);
using ReadyFunc = void (*)(void* source, void* result, void* data);
using SignalFunc = void (*)(void* conn, const char* sender, const char* path, const char* iface, const char* signal,
                            void* params, void* data);

// The GLib and GIO entry points the notifier uses.
struct Gio {
  void* (*contextNew)() = nullptr;
  void (*contextPushThreadDefault)(void*) = nullptr;
  void (*contextInvoke)(void*, SourceFunc, void*) = nullptr;
  void* (*loopNew)(void*, int) = nullptr;
  void (*loopRun)(void*) = nullptr;
  void (*loopQuit)(void*) = nullptr;
  void* (*busGetSync)(int, void*, GError**) = nullptr;
  void (*connectionCall)(void*, const char*, const char*, const char*, const char*, void*, const void*, int, int, void*,
                         ReadyFunc, void*) = nullptr;
  void* (*connectionCallFinish)(void*, void*, GError**) = nullptr;
  unsigned (*signalSubscribe)(void*, const char*, const char*, const char*, const char*, const char*, int, SignalFunc,
                              void*, void*) = nullptr;
  void* (*variantNew)(const char*, ...) = nullptr;
  void (*variantGet)(void*, const char*, ...) = nullptr;
  void (*variantUnref)(void*) = nullptr;
  void (*errorFree)(GError*) = nullptr;
  void (*free)(void*) = nullptr;
};

base::CodedText OffText(const std::string& why) {
  return base::Coded("noticesOff", "desktop notifications are off: {} — no heads-up before the prayers", why);
}

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

std::optional<Gio> LoadGio() {
  void* lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  Gio g;
  bool ok = Bind(lib, "g_main_context_new", g.contextNew) &&
            Bind(lib, "g_main_context_push_thread_default", g.contextPushThreadDefault) &&
            Bind(lib, "g_main_context_invoke", g.contextInvoke) && Bind(lib, "g_main_loop_new", g.loopNew) &&
            Bind(lib, "g_main_loop_run", g.loopRun) && Bind(lib, "g_main_loop_quit", g.loopQuit) &&
            Bind(lib, "g_bus_get_sync", g.busGetSync) && Bind(lib, "g_dbus_connection_call", g.connectionCall) &&
            Bind(lib, "g_dbus_connection_call_finish", g.connectionCallFinish) &&
            Bind(lib, "g_dbus_connection_signal_subscribe", g.signalSubscribe) &&
            Bind(lib, "g_variant_new", g.variantNew) && Bind(lib, "g_variant_get", g.variantGet) &&
            Bind(lib, "g_variant_unref", g.variantUnref) && Bind(lib, "g_error_free", g.errorFree) &&
            Bind(lib, "g_free", g.free);
  if (!ok) {
    dlclose(lib);
    return std::nullopt;
  }
  return g;
}

class DesktopNotifier final : public Notifier {
 public:
  DesktopNotifier(Gio gio, store::Store& st) : g_(gio), st_(st) {
    context_ = g_.contextNew();
    loop_ = g_.loopNew(context_, 0);
    // Lives as long as the process: a reply may come at any time. Until the thread owns the
    // context, g_main_context_invoke would run a notice on the caller's thread instead.
    std::promise<void> owned;
    std::future<void> ready = owned.get_future();
    std::thread([this, &owned] { Run(owned); }).detach();
    ready.wait();
  }

  void Show(const Notice& notice, NoticeReply reply) override {
    auto* job = new ShowJob{this, notice, std::move(reply)};
    g_.contextInvoke(context_, &DesktopNotifier::OnShow, job);
  }

 private:
  struct ShowJob {
    DesktopNotifier* self;
    Notice notice;
    NoticeReply reply;
  };

  // The notifier's thread: its context is the default for the bus calls and signals made here.
  void Run(std::promise<void>& owned) {
    g_.contextPushThreadDefault(context_);
    owned.set_value();
    GError* error = nullptr;
    bus_ = g_.busGetSync(kBusSession, nullptr, &error);
    if (!bus_) {
      busError_ = error ? error->message : "no session bus";
      if (error) g_.errorFree(error);
    } else {
      g_.signalSubscribe(bus_, kService, kService, nullptr, kPath, nullptr, 0, &DesktopNotifier::OnSignal, this,
                         nullptr);
    }
    g_.loopRun(loop_);
  }

  static int OnShow(void* data) {
    std::unique_ptr<ShowJob> job(static_cast<ShowJob*>(data));
    job->self->Send(std::move(job));
    return 0;
  }

  void Send(std::unique_ptr<ShowJob> job) {
    if (!bus_) return Off(busError_);
    std::vector<const char*> actions;
    for (const NoticeAction& a : job->notice.actions) {
      actions.push_back(a.key.c_str());
      actions.push_back(a.label.c_str());
    }
    actions.push_back(kNoticeClicked);  // a click on the notice itself
    actions.push_back("Open dashboard");
    actions.push_back(nullptr);
    void* params = g_.variantNew("(susss^asa{sv}i)", "Dormel", 0u, "audio-volume-muted", job->notice.title.c_str(),
                                 job->notice.body.c_str(), actions.data(), nullptr, kDefaultExpiry);
    auto* pending = new ShowJob{this, {}, std::move(job->reply)};
    g_.connectionCall(bus_, kService, kPath, kService, "Notify", params, nullptr, 0, kCallTimeoutMs, nullptr,
                      &DesktopNotifier::OnShown, pending);
  }

  static void OnShown(void* source, void* result, void* data) {
    std::unique_ptr<ShowJob> job(static_cast<ShowJob*>(data));
    DesktopNotifier& self = *job->self;
    GError* error = nullptr;
    void* reply = self.g_.connectionCallFinish(source, result, &error);
    if (!reply) {
      std::string message = error ? error->message : "no answer";
      if (error) self.g_.errorFree(error);
      if (message.find(kNoService) != std::string::npos || message.find(kNotStarted) != std::string::npos) {
        return self.Off("no notification service is running");
      }
      return self.Failed(message);
    }
    uint32_t id = 0;
    self.g_.variantGet(reply, "(u)", &id);
    self.g_.variantUnref(reply);
    self.replies_[id] = std::move(job->reply);
  }

  static void OnSignal(void*, const char*, const char*, const char*, const char* signal, void* params, void* data) {
    auto& self = *static_cast<DesktopNotifier*>(data);
    uint32_t id = 0;
    if (std::string_view(signal) == "ActionInvoked") {
      char* key = nullptr;
      self.g_.variantGet(params, "(us)", &id, &key);
      std::string chosen = key ? key : "";
      self.g_.free(key);
      auto it = self.replies_.find(id);
      if (it == self.replies_.end()) return;
      NoticeReply reply = std::move(it->second);
      self.replies_.erase(it);
      reply(chosen);
    } else if (std::string_view(signal) == "NotificationClosed") {
      uint32_t reason = 0;
      self.g_.variantGet(params, "(uu)", &id, &reason);
      self.replies_.erase(id);
    }
  }

  // Notices cannot be shown at all: said once, at the first one, as the program runs on without
  // them.
  void Off(const std::string& why) {
    if (std::exchange(saidOff_, true)) return;
    st_.Log("warn", OffText(why));
  }

  void Failed(const std::string& why) {
    if (!failures_.insert(why).second) return;
    st_.Log("warn", base::Coded("noticeFailed", "a desktop notification could not be shown: {}", why));
  }

  Gio g_;
  store::Store& st_;
  void* context_ = nullptr;
  void* loop_ = nullptr;
  // The notifier's thread only.
  void* bus_ = nullptr;
  std::string busError_;                     // why there is no bus, said at the first notice
  std::map<uint32_t, NoticeReply> replies_;  // by the server's id, until the notice closes
  bool saidOff_ = false;
  std::set<std::string> failures_;
};

}  // namespace

std::unique_ptr<Notifier> NewNotifier(store::Store& st) {
  std::optional<Gio> gio = LoadGio();
  if (!gio) {
    st.Log("warn", OffText("GIO is not installed"));
    return nullptr;
  }
  return std::make_unique<DesktopNotifier>(*gio, st);
}

}  // namespace dormel::app
