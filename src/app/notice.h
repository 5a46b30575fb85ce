#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Desktop notifications: one implementation per platform behind Notifier.
namespace dormel::app {

struct NoticeAction {
  std::string key;
  std::string label;
};

struct Notice {
  std::string title;
  std::string body;
  std::vector<NoticeAction> actions;  // offered as buttons where the platform has them
};

// The key a click on the notice itself reports.
inline constexpr const char* kNoticeClicked = "default";

// Called with the key of what the user chose on a notice, once at most.
using NoticeReply = std::function<void(const std::string& key)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the notice without waiting for the desktop; `reply` runs later, on a thread of the
  // notifier's own.
  virtual void Show(const Notice& notice, NoticeReply reply) = 0;
};

// Hands notices to the platform's notifier once there is one (on Windows the tray icon, which
// appears after start-up); until then they are dropped.
class NoticeBoard final : public Notifier {
 public:
  void Attach(Notifier* to) {
    std::lock_guard lock(mu_);
    to_ = to;
  }
  void Show(const Notice& notice, NoticeReply reply) override {
    std::lock_guard lock(mu_);
    if (to_) to_->Show(notice, std::move(reply));
  }

 private:
  std::mutex mu_;
  Notifier* to_ = nullptr;
};

}  // namespace dormel::app
