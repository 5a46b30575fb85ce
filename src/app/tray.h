#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/notice.h"

// The notification-area icon with its menu, one implementation per platform.
namespace dormel::app {

// Hands menu clicks over to one waiting reader. A click that arrives while nobody waits, or
// while an earlier click has not been taken yet, is dropped, never queued.
class ClickHub {
 public:
  // Never blocks; true when the click was handed over.
  bool Raise(int item);
  // The next click handed over; nullopt once the hub is closed.
  std::optional<int> Wait();
  // Wakes the reader; every later Raise is dropped and every later Wait returns nullopt.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool closed_ = false;
  std::optional<int> handed_;
};

// What a tray offers the program once its icon exists. Every call may come from any thread.
class Tray {
 public:
  virtual ~Tray() = default;
  // The picture, from the bytes of an ICO file; an unusable file leaves the icon as it was.
  virtual void SetIcon(std::span<const unsigned char> ico) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // Appends a plain item and returns the number under which its clicks arrive in Clicks().
  virtual int AddItem(const std::string& title, const std::string& tooltip) = 0;
  virtual void AddSeparator() = 0;
  // Removes the icon, ends the message loop and runs the exit handler on the calling thread;
  // the exit handler runs once however often the tray is ended.
  virtual void Quit() = 0;
  ClickHub& Clicks() { return clicks_; }
  // Notices shown from the icon itself, where the platform does that; null elsewhere.
  virtual Notifier* Notices() { return nullptr; }

 protected:
  ClickHub clicks_;
};

// One entry of a tray's menu; a separator has no title.
struct MenuEntry {
  int id = 0;
  std::string title;
  std::string tooltip;
  bool separator = false;
};

// One image of an ICO file: its width in pixels and its bytes (PNG or DIB).
struct IcoImage {
  int size = 0;
  std::span<const unsigned char> bytes;
};
// The images of an ICO file in file order; empty when the file is malformed.
std::vector<IcoImage> IcoImages(std::span<const unsigned char> ico);
// The smallest image at least `size` pixels wide, else the largest; nullopt when there is none.
std::optional<IcoImage> PickIcoImage(std::span<const unsigned char> ico, int size);

using ReadyHandler = std::function<void(Tray&)>;
// Why the program ends: the user quit it, or the log-on session is ending, when Windows allows
// the program only a few seconds.
enum class ExitCause { Quit, SessionEnd };

using ExitHandler = std::function<void(ExitCause)>;

// Runs the platform's tray on the calling (main) thread: makes the icon, calls `ready` in a
// thread of its own once the icon shows, and runs the message loop. Returns true only after the
// tray has ended and `exit` has run and returned. Returns false at once, without calling
// either handler, where no tray can be made at all.
bool RunTray(ReadyHandler ready, ExitHandler exit);

}  // namespace dormel::app
