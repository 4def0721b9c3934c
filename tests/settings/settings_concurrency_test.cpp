// The settings window reads and writes the shared record on the UI thread
// while the service client rotates its login tokens on another thread, under
// the record's lock. Run under ThreadSanitizer (label "concurrency"), an
// unlocked access of the window shows as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "appkit/headless.h"
#include "config/config.h"
#include "settings/headless.h"
#include "settings/settings.h"

namespace {

// Each test starts and ends with a fresh layer (its reset frees the pictures
// of the QR views).
class SettingsConcurrency : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Fresh(); }
  static void Fresh() {
    headless::Reset();
    headless_settings::Reset();
  }
};

TEST_F(SettingsConcurrency, ShowAndApplyWhileTokensRotate) {
  config::Config cfg = config::Default();
  cfg.BaseURL = "https://corvex.corp.example/v1";
  cfg.CorvexEmail = "me@example.com";
  cfg.CorvexRefreshToken = "rt-0";

  std::atomic<bool> stop{false};
  std::thread rotator([&] {
    for (int i = 1; !stop.load(); ++i) {
      std::lock_guard<config::RecordLock> lock(cfg.mu);
      cfg.CorvexRefreshToken = "rt-" + std::to_string(i);
      cfg.BaseURL = "https://corvex.corp.example/v1";
    }
  });
  for (int i = 0; i < 200; ++i) {
    settings::Show(cfg);
    settings::Apply(cfg);
    settings::Close();
  }
  stop = true;
  rotator.join();

  std::lock_guard<config::RecordLock> lock(cfg.mu);
  EXPECT_EQ(cfg.BaseURL, "https://corvex.corp.example/v1");  // the service stays chosen
  EXPECT_EQ(cfg.CorvexEmail, "me@example.com");
}

TEST_F(SettingsConcurrency, ApplyWaitsForTheRecordsLock) {
  config::Config cfg = config::Default();
  cfg.BubbleShowMS = 4000;
  settings::Show(cfg);
  appkit_textfield_set(headless_settings::Control("bubbleTimeField"), "2");

  std::atomic<bool> applied{false};
  std::thread ui;
  {
    std::unique_lock<config::RecordLock> held(cfg.mu);
    // The window is used by this one thread at a time: the test thread only
    // holds the lock meanwhile.
    ui = std::thread([&] {
      settings::Apply(cfg);
      applied = true;
    });
    for (int i = 0; i < 50 && !applied.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(applied.load()) << "Apply wrote the record without its lock";
  }
  ui.join();
  EXPECT_EQ(cfg.BubbleShowMS, 2000);
}

}  // namespace
