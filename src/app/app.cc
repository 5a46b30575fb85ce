#include "app/app.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/data_dir.h"
#include "app/heads_up.h"
#include "app/platform.h"
#include "audio/controller.h"
#include "autostart/autostart.h"
#include "base/env.h"
#include "ingest/ingest.h"
#include "scheduler/scheduler.h"
#include "server/guard.h"
#include "server/listener.h"
#include "server/server.h"
#include "server/web.h"
#include "store/store.h"

namespace dormel::app {

namespace {

std::string DataDir() { return DataDirFrom(base::EnvironmentVariable); }

[[noreturn]] void Fatal(std::string_view what, const base::Error& err) {
  std::fputs(fmt::format("dormel: {}: {}\n", what, err.message).c_str(), stderr);
  EndProcess(1);
}

// Makes the start-with-the-session entry agree with the settings, once. Settings that were lost
// say nothing of the user's choice, so the entry is then left as it is.
void ReconcileAtStart(store::Store& st) {
  bool wanted = st.Settings().autostart;
  if (st.SettingsLost()) return;
  auto changed = autostart::Reconcile(wanted);
  const autostart::Messages& words = autostart::PlatformMessages();
  if (!changed) {
    st.Log("warn", base::Coded("autostartSetupFailed", fmt::runtime(words.setupFailed), changed.error().message));
  } else if (*changed) {
    st.Log("start", wanted ? base::Coded("autostartCreated", fmt::runtime(words.startCreated))
                           : base::Coded("autostartRemoved", fmt::runtime(words.startRemoved)));
  }
}

}  // namespace

int Main() {
  PrepareProcess();

  auto listener = server::Listener::Open("127.0.0.1", kPort);
  if (!listener) {
    // Whoever holds the port counts as the running instance.
    OpenBrowser(kDashboardURL);
    return 0;
  }

  auto opened = store::Store::Open(DataDir());
  if (!opened) Fatal("cannot open data dir", opened.error());
  store::Store& st = **opened;
  st.Log("start", base::Coded("starting", "Dormel starting (pid {})", ProcessId()));

  auto sch = scheduler::New(st, audio::New());
  sch->RecoverOrphan();

  std::thread(ReconcileAtStart, std::ref(st)).detach();

  auto web = server::WebTree::Open(server::EmbeddedWebFiles());
  if (!web) Fatal("embedded web assets missing", web.error());

  auto refusalHint = [](std::string_view fileName, std::string_view content) -> std::optional<server::UploadHint> {
    auto hint = ingest::RefusalHint(fileName, content);
    if (!hint) return std::nullopt;
    return server::UploadHint{std::move(hint->code), std::move(hint->values)};
  };
  server::Hooks hooks{autostart::Reconcile, &autostart::PlatformMessages(), ingest::ParseUpload, refusalHint,
                      ingest::SampleCsv};
  server::Server srv(st, *sch, *web, std::move(hooks));
  server::Guard guard = server::LoopbackGuard(kPort);
  guard.caps = server::Server::BodyCaps();
  std::thread([&] {
    auto served = (*listener)->Serve(srv.Handler(), guard);
    if (!served) st.Log("error", base::Coded("serverStopped", "http server stopped: {}", served.error().message));
  }).detach();

  NoticeBoard notices;
  std::unique_ptr<Notifier> desktop = NewNotifier(st);
  notices.Attach(desktop.get());
  sch->OnAlert(AlertsTo(notices, *sch, st, OpenBrowser));

  std::thread ticks([&] { sch->Run(); });

  std::once_flag once;
  Session session{
      *sch, st,
      [&](ExitCause cause) {
        std::call_once(once, [&] {
          st.Log("stop", base::Coded("stopping", "Dormel shutting down"));
          sch->Shutdown(cause == ExitCause::SessionEnd ? scheduler::Restore::AtOnce : scheduler::Restore::Fade);
        });
      },
      notices};
  RunShell(session);
  ticks.join();
  // The HTTP task and its requests end with the process, not before it.
  EndProcess(0);
}

}  // namespace dormel::app
