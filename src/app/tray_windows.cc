// The tray through Shell_NotifyIconW, on a hidden top-level window of the main thread.

#ifndef _WIN32
#error "Windows only"
#endif

#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <thread>
#include <utility>

#include "app/tray.h"
#include "base/win32.h"

namespace dormel::app {

namespace {

constexpr UINT kMsgNotify = WM_APP + 1;   // the icon's mouse events
constexpr UINT kMsgRefresh = WM_APP + 2;  // the picture or the tooltip changed
constexpr UINT kMsgEnd = WM_APP + 3;      // Quit from another thread
constexpr UINT kMsgBalloon = WM_APP + 4;  // a notice to show
constexpr UINT kIconId = 1;
constexpr const wchar_t* kClassName = L"DormelTrayWindow";

// The icon's notice (a balloon; a toast on Windows 10 and 11): a title and a text, no buttons.
// A click on it reports kNoticeClicked; one that times out or is closed reports nothing.
class WinTray final : public Tray, public Notifier {
 public:
  WinTray(ReadyHandler ready, ExitHandler exit) : ready_(std::move(ready)), exit_(std::move(exit)) {}

  bool Create() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WinTray::Proc;
    wc.hInstance = inst;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) return false;
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    // A top-level window, never shown: it gets TaskbarCreated, the end of the session and the
    // close requests that message-only windows never see.
    hwnd_ = CreateWindowExW(0, kClassName, L"Dormel", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, this);
    return hwnd_ != nullptr;
  }

  void Loop() {
    TryShow();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    RunExit();
  }

  void SetIcon(std::span<const unsigned char> ico) override {
    int size = GetSystemMetrics(SM_CXSMICON);
    auto img = PickIcoImage(ico, size);
    if (!img) return;
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(img->bytes.data()), static_cast<DWORD>(img->bytes.size()),
                                          TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    if (!icon) return;
    {
      std::lock_guard lock(mu_);
      if (icon_) DestroyIcon(icon_);
      icon_ = icon;
    }
    PostMessageW(hwnd_, kMsgRefresh, 0, 0);
  }

  void SetTooltip(const std::string& text) override {
    {
      std::lock_guard lock(mu_);
      tip_ = base::Widen(text);
    }
    PostMessageW(hwnd_, kMsgRefresh, 0, 0);
  }

  int AddItem(const std::string& title, const std::string& tooltip) override {
    std::lock_guard lock(mu_);
    int id = static_cast<int>(entries_.size()) + 1;
    entries_.push_back(MenuEntry{id, title, tooltip, false});
    return id;
  }

  void AddSeparator() override {
    std::lock_guard lock(mu_);
    entries_.push_back(MenuEntry{0, {}, {}, true});
  }

  Notifier* Notices() override { return this; }

  void Show(const Notice& notice, NoticeReply reply) override {
    {
      std::lock_guard lock(mu_);
      notice_ = notice;
      noticeReply_ = std::move(reply);
    }
    PostMessageW(hwnd_, kMsgBalloon, 0, 0);
  }

  void Quit() override {
    clicks_.Close();
    PostMessageW(hwnd_, kMsgEnd, 0, 0);
    RunExit();
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<WinTray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->Handle(hwnd, msg, wp, lp);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
      // Explorer started afresh: the icon it had is gone.
      shown_ = false;
      TryShow();
      return 0;
    }
    switch (msg) {
      case kMsgNotify:
        if (LOWORD(lp) == WM_LBUTTONUP || LOWORD(lp) == WM_RBUTTONUP) ShowMenu();
        if (LOWORD(lp) == NIN_BALLOONUSERCLICK) AnswerNotice(true);
        if (LOWORD(lp) == NIN_BALLOONTIMEOUT) AnswerNotice(false);
        return 0;
      case kMsgBalloon:
        if (shown_) ShowBalloon();
        return 0;
      case kMsgRefresh:
        if (shown_) Notify(NIM_MODIFY);
        return 0;
      case kMsgEnd: End(); return 0;
      case WM_COMMAND:
        // A menu item was chosen.
        if (HIWORD(wp) == 0) clicks_.Raise(LOWORD(wp));
        return 0;
      case WM_QUERYENDSESSION:
        // Another program may still call the log-off off, so nothing ends here.
        return TRUE;
      case WM_ENDSESSION:
        // The log-on ends for good: the audio is put back before Windows is told it may go on.
        // The icon and the window go after the answer, since Windows counts the time until it
        // (removing the icon alone may take seconds while the shell is ending too). A cancelled
        // log-off (FALSE) leaves everything running.
        if (wp) {
          clicks_.Close();
          RunExit(ExitCause::SessionEnd);
          PostMessageW(hwnd, kMsgEnd, 0, 0);
        }
        return 0;
      case WM_CLOSE:
        clicks_.Close();
        RemoveIcon();
        RunExit();
        End();
        return 0;
      case WM_DESTROY: PostQuitMessage(0); return 0;
      default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  // Adds the icon if it is not there; the first success hands the tray to the ready handler.
  void TryShow() {
    if (shown_ || ending_) return;
    shown_ = Notify(NIM_ADD);
    if (shown_ && !readyCalled_) {
      readyCalled_ = true;
      std::thread([this] { ready_(*this); }).detach();
    }
  }

  bool Notify(DWORD op) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconId;
    nid.uFlags = NIF_MESSAGE;
    nid.uCallbackMessage = kMsgNotify;
    std::lock_guard lock(mu_);
    if (icon_) {
      nid.uFlags |= NIF_ICON;
      nid.hIcon = icon_;
    }
    if (!tip_.empty()) {
      nid.uFlags |= NIF_TIP;
      lstrcpynW(nid.szTip, tip_.c_str(), static_cast<int>(std::size(nid.szTip)));
    }
    return Shell_NotifyIconW(op, &nid) != FALSE;
  }

  void ShowBalloon() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconId;
    nid.uFlags = NIF_INFO;
    std::lock_guard lock(mu_);
    // The program's own picture beside the title where there is one; Windows' information sign
    // otherwise.
    nid.hBalloonIcon = icon_;
    nid.dwInfoFlags = icon_ ? NIIF_USER : NIIF_INFO;
    lstrcpynW(nid.szInfoTitle, base::Widen(notice_.title).c_str(), static_cast<int>(std::size(nid.szInfoTitle)));
    lstrcpynW(nid.szInfo, base::Widen(notice_.body).c_str(), static_cast<int>(std::size(nid.szInfo)));
    if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) noticeReply_ = nullptr;
  }

  // The latest notice's answer, on a thread of its own: the answer may wait for the scheduler.
  void AnswerNotice(bool clicked) {
    NoticeReply reply;
    {
      std::lock_guard lock(mu_);
      reply = std::exchange(noticeReply_, nullptr);
    }
    if (clicked && reply) std::thread([reply] { reply(kNoticeClicked); }).detach();
  }

  void RemoveIcon() {
    if (!shown_) return;
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    shown_ = false;
  }

  void ShowMenu() {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    {
      std::lock_guard lock(mu_);
      for (const MenuEntry& e : entries_) {
        if (e.separator) {
          AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
          AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(e.id), base::Widen(e.title).c_str());
        }
      }
    }
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(hwnd_);
    // The chosen item arrives as WM_COMMAND.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    DestroyMenu(menu);
  }

  // Removes the icon and ends the message loop.
  void End() {
    if (ending_) return;
    ending_ = true;
    RemoveIcon();
    DestroyWindow(hwnd_);
  }

  void RunExit(ExitCause cause = ExitCause::Quit) {
    std::call_once(exitOnce_, [this, cause] { exit_(cause); });
  }

  ReadyHandler ready_;
  ExitHandler exit_;
  std::once_flag exitOnce_;
  HWND hwnd_ = nullptr;
  UINT taskbarCreated_ = 0;
  // Main thread only.
  bool shown_ = false;
  bool readyCalled_ = false;
  bool ending_ = false;
  // Set from any thread.
  std::mutex mu_;
  HICON icon_ = nullptr;
  std::wstring tip_;
  std::vector<MenuEntry> entries_;
  Notice notice_;
  NoticeReply noticeReply_;
};

}  // namespace

bool RunTray(ReadyHandler ready, ExitHandler exit) {
  // Lives until the process ends: the ready thread and the click loop may outlast this call.
  auto* tray = new WinTray(std::move(ready), std::move(exit));
  if (!tray->Create()) {
    delete tray;
    return false;
  }
  tray->Loop();
  return true;
}

}  // namespace dormel::app
