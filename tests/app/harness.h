// Test harness of the application core: a capturing output sink, a clock
// that only moves when the test moves it, a sandbox with its own home and
// working folder, and a fixture that starts the core on the headless layers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/env.h"

namespace apptest {

namespace fs = std::filesystem;

using testsupport::GetEnv;
using testsupport::P;
using testsupport::S;
using testsupport::ScopedEnv;
using testsupport::SetEnv;

// Everything the core writes, by stream. After RedirectStreams the lines
// also go into the log file, as the process's sink does.
class Capture : public app::Output {
 public:
  ~Capture() override;
  void Stdout(std::string_view text) override;
  void Stderr(std::string_view text) override;
  void Log(std::string_view text) override;
  void RedirectStreams(int fd) override;

  std::string Out();
  std::string Err();
  std::vector<std::string> Logs();  // the entries' texts, without time stamps
  std::string LogText();            // the entries as written, time stamps included
  // How often text occurs in standard output.
  int CountOut(const std::string& text);
  bool Redirected();
  void Clear();

 private:
  void ToFile(std::string_view text);
  std::mutex mu_;
  std::string out_, err_, logText_;
  std::vector<std::string> logs_;
  int fd_ = -1;
};

// A clock that moves only when told. Wait returns at once: when the wake-up
// was signalled, true; otherwise the clock jumps to `until`. onWait runs first
// (the user's next actions).
class FakeClock : public app::LoopClock {
 public:
  app::Time Now() override;
  bool Wait(base::Wakeup& w, app::Time until) override;
  void Advance(app::Millis d);
  void Set(app::Time t);
  std::function<void(FakeClock&)> onWait;

 private:
  std::mutex mu_;
  app::Time now_ = app::Time{} + std::chrono::hours(24 * 365);
};

// A temporary home folder (the home variable points at it) and working
// folder (the process works in it), removed afterwards.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  fs::path home() const { return home_; }
  fs::path work() const { return work_; }
  fs::path root() const { return root_; }
  fs::path ConfigFile() const;
  // Writes the configuration file (JSON text).
  void WriteConfig(const std::string& json);
  std::string ReadConfig() const;
  // Drops the home variable (no home folder).
  void DropHome();

 private:
  fs::path root_, home_, work_, saved_cwd_;
  std::optional<ScopedEnv> home_env_, key_env_, proxy_env_[6];
};

// The configuration's JSON from key/value pairs given as JSON fragments,
// e.g. {{"base_url", "\"http://...\""}, {"typed_check", "true"}}.
std::string ConfigJson(const std::vector<std::pair<std::string, std::string>>& members);
std::string Quoted(const std::string& s);

// Puts every headless layer back to its start state.
void ResetLayers(FakeClock* clock);

// The core on the headless layers, in a sandbox, with a fake clock.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the core with these arguments; the exit status when it ended.
  std::optional<int> Start(const std::vector<std::string>& args = {});
  // Moves the clock by d and runs one tick.
  void TickAfter(app::Millis d);
  // Runs ticks 100 ms apart for the given time.
  void TicksFor(app::Millis d);
  // Waits (real time, bounded) for the next result and hands it to the core.
  void AwaitResult();

  app::Core& core() { return *core_; }
  std::shared_ptr<Capture> out_ = std::make_shared<Capture>();
  FakeClock clock_;
  std::unique_ptr<Sandbox> box_;
  std::unique_ptr<app::Core> core_;
};

}  // namespace apptest
