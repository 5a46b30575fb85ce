#ifndef __linux__
#error "Linux only"
#endif

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/platform.h"
#include "app/tray_menu.h"
#include "base/env.h"

extern char** environ;

namespace dormel::app {

namespace {

// The signals by which a Linux session ends a program.
sigset_t ExitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// The program as execvp would find it on PATH, or empty.
std::string FindOnPath(std::string_view name) {
  std::string path = base::EnvironmentVariable("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// The open-file limit that the program was started with, once raised; its children get it back.
struct rlimit startFiles {};
bool filesRaised = false;

// Every connection holds a descriptor: the soft limit (often 1,024) is raised to the hard one.
void RaiseOpenFileLimit() {
  if (::getrlimit(RLIMIT_NOFILE, &startFiles) != 0 || startFiles.rlim_cur == startFiles.rlim_max) return;
  struct rlimit raised = startFiles;
  raised.rlim_cur = startFiles.rlim_max;
  filesRaised = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

}  // namespace

void PrepareProcess() {
  // Every thread inherits the mask; the main thread takes the signals with sigwait.
  sigset_t set = ExitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  RaiseOpenFileLimit();
}

void OpenBrowser(const std::string& url) {
  // Everything the child needs is made before the fork: between fork and exec only
  // async-signal-safe calls are allowed in a threaded process.
  std::string prog = FindOnPath("xdg-open");
  if (prog.empty()) return;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle == 0) {
    // The middle child ends at once, so the opener belongs to init and never becomes a zombie
    // of this process.
    if (::fork() == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, nullptr);
      if (filesRaised) ::setrlimit(RLIMIT_NOFILE, &startFiles);
      ::syscall(SYS_close_range, 3u, ~0u, 0u);
      ::execve(prog.c_str(), argv, environ);
      ::_exit(127);
    }
    ::_exit(0);
  }
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void WaitForExitSignal() {
  sigset_t set = ExitSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

int ProcessId() { return static_cast<int>(::getpid()); }

void RunShell(Session& session) {
  // The tray where the desktop offers one; its ready handler opens the dashboard.
  if (RunTrayShell(session, OpenBrowser)) return;
  // No tray here: the dashboard is the program's only face, opened once now that it is served.
  OpenBrowser(kDashboardURL);
  WaitForExitSignal();
  session.exitHandler(ExitCause::Quit);
}

void EndProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace dormel::app
