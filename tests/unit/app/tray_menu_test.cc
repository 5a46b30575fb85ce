#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tray.h"
#include "app/tray_menu.h"
#include "support/scheduler_fixture.h"

namespace dormel::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records what the program asks of the tray; clicks go through the real hub.
class FakeTray final : public Tray {
 public:
  void SetIcon(std::span<const unsigned char> ico) override {
    std::lock_guard lock(mu_);
    calls.push_back("icon " + std::to_string(ico.size()));
  }
  void SetTooltip(const std::string& text) override {
    std::lock_guard lock(mu_);
    calls.push_back("tooltip " + text);
  }
  int AddItem(const std::string& title, const std::string& tooltip) override {
    std::lock_guard lock(mu_);
    calls.push_back("item " + title + " | " + tooltip);
    return ++items_ * 10;
  }
  void AddSeparator() override {
    std::lock_guard lock(mu_);
    calls.push_back("separator");
  }
  void Quit() override {
    clicks_.Close();
    ++quits;
  }

  // Hands the click over as soon as the loop waits for one.
  void Click(int item) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!clicks_.Raise(item)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the click loop never waited";
      std::this_thread::sleep_for(1ms);
    }
  }

  // Waits until the loop has asked the tray to quit.
  void AwaitQuit() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (quits == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop never quit";
      std::this_thread::sleep_for(1ms);
    }
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls;
  }

  std::atomic<int> quits = 0;

 private:
  std::mutex mu_;
  std::vector<std::string> calls;
  int items_ = 0;
};

TEST(ClickHubTest, DropsClicksNobodyWaitsFor) {
  ClickHub hub;
  EXPECT_FALSE(hub.Raise(1));
  std::optional<int> got;
  std::thread reader([&] { got = hub.Wait(); });
  while (!hub.Raise(2)) std::this_thread::sleep_for(1ms);
  // Taken by nobody yet or already taken: either way the reader gets only the first.
  EXPECT_FALSE(hub.Raise(3));
  reader.join();
  EXPECT_EQ(got, 2);
  EXPECT_FALSE(hub.Raise(4));
}

TEST(ClickHubTest, CloseEndsTheWait) {
  ClickHub hub;
  std::optional<int> got = 7;
  std::thread reader([&] { got = hub.Wait(); });
  std::this_thread::sleep_for(10ms);
  hub.Close();
  reader.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(hub.Raise(1));
  EXPECT_EQ(hub.Wait(), std::nullopt);
}

TEST(IcoTest, TheCompiledInIconHoldsSevenPngImages) {
  auto images = IcoImages(TrayIconFile());
  std::vector<int> sizes;
  for (const auto& img : images) {
    sizes.push_back(img.size);
    ASSERT_GE(img.bytes.size(), 8u);
    EXPECT_EQ(img.bytes[1], 'P');
    EXPECT_EQ(img.bytes[2], 'N');
    EXPECT_EQ(img.bytes[3], 'G');
  }
  EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 128, 256));
}

TEST(IcoTest, PicksTheSmallestImageThatFits) {
  struct Case {
    int want;
    int got;
  };
  for (const Case& c : {Case{16, 16}, Case{20, 24}, Case{32, 32}, Case{100, 128}, Case{1000, 256}, Case{1, 16}}) {
    auto img = PickIcoImage(TrayIconFile(), c.want);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size, c.got) << "want " << c.want;
  }
}

TEST(IcoTest, RejectsMalformedFiles) {
  std::vector<unsigned char> ico(TrayIconFile().begin(), TrayIconFile().end());
  EXPECT_TRUE(IcoImages(std::span(ico).first(5)).empty());
  EXPECT_TRUE(IcoImages(std::span(ico).first(6 + 16 * 7 - 1)).empty());
  auto past = ico;
  past[6 + 12] = 0xff;  // first image's offset beyond the end
  past[6 + 15] = 0x7f;
  EXPECT_TRUE(IcoImages(past).empty());
  auto cursor = ico;
  cursor[2] = 2;  // a cursor file, not an icon
  EXPECT_TRUE(IcoImages(cursor).empty());
  EXPECT_FALSE(PickIcoImage(cursor, 16).has_value());
}

// The menu over a real scheduler and store, with a fake endpoint and virtual clocks.
class TrayMenuTest : public scheduler::testing::SchedulerTest {
 protected:
  // Runs OnReady and waits until the click loop takes clicks.
  MenuItems Ready() {
    OnReady(tray_, *sched_, *store_, [this](const std::string& url) {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
    });
    return MenuItems{10, 20, 30, 40, 50, 60, 70, 80, 90};
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  // Waits until the events satisfy `done`.
  void AwaitEvents(const std::function<bool(const std::vector<std::string>&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done(Events())) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(Events());
      std::this_thread::sleep_for(1ms);
    }
  }

  FakeTray tray_;
  std::mutex mu_;
  std::vector<std::string> opened_;
};

TEST_F(TrayMenuTest, ReadySetsUpTheIconAndMenuAndOpensTheDashboard) {
  Ready();
  EXPECT_THAT(tray_.Calls(),
              ElementsAre("icon " + std::to_string(TrayIconFile().size()), "tooltip Dormel \u2014 azaan audio guard",
                          "item Open dashboard | Open the Dormel dashboard", "separator",
                          "item Unmute now | Give the sound back now and leave this prayer window unmuted",
                          "item Mute now | Mute for the rest of this prayer window",
                          "item Skip next prayer | Leave the next prayer window unmuted; the ones after it mute",
                          "separator", "item Snooze 30 min | Skip mute windows for 30 minutes",
                          "item Snooze 2 hours | Skip mute windows for 2 hours (meetings)",
                          "item Cancel snooze | Re-arm the mute schedule", "separator",
                          "item Test mute (8 s) | Run a short fade/restore cycle now", "separator",
                          "item Quit Dormel | Restore audio and exit"));
  EXPECT_THAT(Opened(), ElementsAre("http://127.0.0.1:8091"));
  tray_.Click(90);
  tray_.AwaitQuit();
}

TEST_F(TrayMenuTest, ItemsCallTheSchedulerAndQuitEndsTheLoopOnce) {
  MenuItems items = Ready();
  base::Time start = clock_->Now();

  tray_.Click(items.snooze30);
  AwaitEvents([](const auto& ev) { return ev.size() == 1; });
  clock_->Advance(10min);
  tray_.Click(items.snooze30);
  AwaitEvents([](const auto& ev) { return ev.size() == 2; });
  // Each choice snoozes afresh from its own moment.
  EXPECT_EQ(sched_->CurrentStatus().snoozedUntil, base::Add(start, 40min));

  tray_.Click(items.snooze2h);
  AwaitEvents([](const auto& ev) { return ev.size() == 3; });
  EXPECT_EQ(sched_->CurrentStatus().snoozedUntil, base::Add(start, 130min));

  tray_.Click(items.cancel);
  AwaitEvents([](const auto& ev) { return ev.size() == 4; });
  EXPECT_FALSE(sched_->CurrentStatus().snoozedUntil.has_value());

  tray_.Click(items.test);
  AwaitEvents([](const auto& ev) {
    return std::find(ev.begin(), ev.end(), "test: test mute cycle started from tray") != ev.end();
  });

  tray_.Click(items.open);
  tray_.Click(items.quit);
  tray_.AwaitQuit();
  EXPECT_THAT(Opened(), ElementsAre("http://127.0.0.1:8091", "http://127.0.0.1:8091"));
  // The loop has ended: no later click is taken.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(tray_.Clicks().Raise(items.open));
  EXPECT_EQ(tray_.quits, 1);
  scheduler::SchedulerPeer::WaitTests(*sched_);
}

TEST_F(TrayMenuTest, TheWindowItemsActOrSayWhyNotInTheLog) {
  UploadMay();
  MenuItems items = Ready();
  clock_->SetWall(base::LocalTime(2024, 5, 2, 10, 0));
  tray_.Click(items.unmuteNow);
  tray_.Click(items.muteNow);
  tray_.Click(items.skipNext);
  AwaitEvents([](const auto& ev) { return ev.size() == 3; });
  EXPECT_THAT(Events(), ElementsAre("warn: Unmute now (tray): nothing is muted",
                                    "warn: Mute now (tray): no prayer window is in force",
                                    "skip: dhuhr window at 12:14 will be skipped — the ones after it mute as usual"));
  // The same in codes, for the page's other languages: the item's key, then the reason's code.
  std::vector<store::Event> coded = store_->Events(3);
  ASSERT_EQ(coded.size(), 3u);
  EXPECT_EQ(coded[2].code, "trayRefused");
  EXPECT_EQ(coded[2].values, (std::vector<std::string>{"unmuteNow", "nothingMuted"}));
  EXPECT_EQ(coded[1].values, (std::vector<std::string>{"muteNow", "noWindow"}));
  EXPECT_EQ(coded[0].code, "skipAsked");
  EXPECT_EQ(coded[0].values, (std::vector<std::string>{"dhuhr", "12:14"}));
  tray_.Click(items.quit);
  tray_.AwaitQuit();
}

TEST_F(TrayMenuTest, LoopEndsWhenTheTrayCloses) {
  // The loop run directly, so that the test can wait for its end.
  MenuItems items = BuildMenu(tray_);
  std::thread loop([&] { ClickLoop(tray_, items, *sched_, *store_, [](const std::string&) {}); });
  tray_.Click(items.cancel);
  tray_.Clicks().Close();
  loop.join();
  EXPECT_EQ(tray_.quits, 0);
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace dormel::app
