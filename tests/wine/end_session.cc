// Tells Dormel's hidden window that the log-on ends, the way Windows does: WM_QUERYENDSESSION,
// then WM_ENDSESSION with TRUE. Prints what the window answered to the query and exits 0 once both
// messages have been handled; 2 when no Dormel window appears within 30 s.
#include <windows.h>

#include <cstdio>

int main() {
  HWND hwnd = nullptr;
  for (int i = 0; i < 300 && !hwnd; ++i) {
    hwnd = FindWindowW(L"DormelTrayWindow", nullptr);
    if (!hwnd) Sleep(100);
  }
  if (!hwnd) {
    std::fprintf(stderr, "no Dormel window\n");
    return 2;
  }
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer)) {
    std::fprintf(stderr, "WM_QUERYENDSESSION was not answered\n");
    return 1;
  }
  std::printf("query answered %d\n", static_cast<int>(answer));
  std::fflush(stdout);
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &ignored)) {
    std::fprintf(stderr, "WM_ENDSESSION was not answered\n");
    return 1;
  }
  return 0;
}
