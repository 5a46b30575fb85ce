#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/address.h"
#include "app/notice.h"
#include "app/tray.h"
#include "scheduler/controls.h"
#include "store/store.h"

// The platform-bound parts of the entry. Each target supplies one implementation.
namespace dormel::app {

// Readies the process before any thread exists (signal masks and the like).
void PrepareProcess();

// Opens the URL with the user's default handler and returns without waiting; failures are
// ignored.
void OpenBrowser(const std::string& url);

int ProcessId();

// What the main thread is handed once everything runs.
struct Session {
  scheduler::Controls& sch;
  store::Store& st;
  std::function<void(ExitCause)> exitHandler;  // logs "stop" and shuts the scheduler down
  NoticeBoard& notices;                        // the tray attaches its notifier where it has one
};

// The desktop's notifications where they do not depend on the tray (Linux); null where the tray
// icon shows them (Windows) or where they cannot be shown, which is then logged.
std::unique_ptr<Notifier> NewNotifier(store::Store& st);

// Runs the program's face on the main thread until the session ends, and returns only after
// the exit handler has run, once.
void RunShell(Session& session);

#ifndef _WIN32
// Blocks until SIGTERM, SIGINT or SIGHUP (how a Linux session ends a program) arrives; they are
// blocked in every thread from the start.
void WaitForExitSignal();
#endif

// Ends the process at once with `status`, leaving every other thread as it is.
[[noreturn]] void EndProcess(int status);

}  // namespace dormel::app
