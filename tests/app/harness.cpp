/*
 * Test harness for the app tests. Capture keeps stdout, stderr and log text in memory under one
 * mutex and mirrors each piece to a descriptor once RedirectStreams hands it one. FakeClock holds
 * a time that only moves when told to, or when Wait finds no wakeup and jumps to its deadline.
 * Sandbox makes a temporary home and work directory, moves the current directory into work and
 * holds environment overrides until destroyed. CoreTest builds a sandbox and resets the headless
 * layers in SetUp, runs a Core on the fake clock, and tears it all down in reverse order.
 */
#include "app/harness.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <random>
#include <sstream>

#include "app/runloop_headless.h"
#include "appkit/headless.h"
#include "ax/headless.h"
#include "base/log.h"
#include "bubble/headless.h"
#include "settings/headless.h"

namespace apptest {

// --- Capture ---------------------------------------------------------------

Capture::~Capture() {
#ifdef _WIN32
  // Capture closes the descriptor passed to RedirectStreams, so it owns it from then on.
  if (fd_ >= 0) _close(fd_);
#else
  if (fd_ >= 0) ::close(fd_);
#endif
}

void Capture::ToFile(std::string_view text) {
  // Callers hold mu_, so mirrored writes never interleave; short writes are not retried.
  if (fd_ < 0) return;
#ifdef _WIN32
  (void)_write(fd_, text.data(), static_cast<unsigned>(text.size()));
#else
  (void)!::write(fd_, text.data(), text.size());
#endif
}

void Capture::Stdout(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  out_.append(text);
  ToFile(text);
}

void Capture::Stderr(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  err_.append(text);
  ToFile(text);
}

void Capture::Log(std::string_view text) {
  std::string line = base::LogTimestamp();
  line.append(text);
  // The timestamp is built before locking; logs_ keeps the text minus one trailing newline, so
  // Log("ready\n") stores "ready" there and "<stamp>ready\n" in logText_.
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(mu_);
  std::string entry(text);
  if (!entry.empty() && entry.back() == '\n') entry.pop_back();
  logs_.push_back(entry);
  logText_ += line;
  ToFile(line);
}

void Capture::RedirectStreams(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  fd_ = fd;
}

std::string Capture::Out() {
  std::lock_guard<std::mutex> lock(mu_);
  return out_;
}

std::string Capture::Err() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

std::vector<std::string> Capture::Logs() {
  std::lock_guard<std::mutex> lock(mu_);
  return logs_;
}

std::string Capture::LogText() {
  std::lock_guard<std::mutex> lock(mu_);
  return logText_;
}

int Capture::CountOut(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  // The search resumes after each match, so matches never overlap: "aa" occurs twice in "aaaa".
  for (std::size_t at = out_.find(text); at != std::string::npos;
       at = out_.find(text, at + text.size())) {
    ++n;
  }
  return n;
}

bool Capture::Redirected() {
  std::lock_guard<std::mutex> lock(mu_);
  return fd_ >= 0;
}

// The redirect descriptor is kept; only the buffers are emptied.
void Capture::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  out_.clear();
  err_.clear();
  logs_.clear();
  logText_.clear();
}

// --- FakeClock -------------------------------------------------------------

app::Time FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

bool FakeClock::Wait(base::Wakeup& w, app::Time until) {
  if (onWait) onWait(*this);
  // The wakeup is polled against real time, not waited on; if it fires, fake time stays put.
  if (w.WaitUntil(base::Clock::now())) return true;
  std::lock_guard<std::mutex> lock(mu_);
  // Time never moves back: at 1000, a deadline of 1500 gives 1500, but 800 leaves 1000.
  if (until > now_) now_ = until;
  return false;
}

void FakeClock::Advance(app::Millis d) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ += d;
}

void FakeClock::Set(app::Time t) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = t;
}

// --- Sandbox ---------------------------------------------------------------

using testsupport::kHomeVar;

Sandbox::Sandbox() {
  // The random part is decimal: the secrets whose fragments the tests look
  // for in the log hold no digit (support/secret_run.h).
  std::random_device rd;
  root_ = fs::temp_directory_path() /
          P("nimbra-app-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  // The home path carries a space and non-ASCII characters.
  home_ = root_ / P("home 用户");
  work_ = root_ / "work";
  fs::create_directories(home_);
  fs::create_directories(work_);
  saved_cwd_ = fs::current_path();
  // The old directory is saved first so the destructor can return to it.
  fs::current_path(work_);
  home_env_.emplace(kHomeVar, S(home_));
  // These overrides get std::nullopt instead of a value, as DropHome does for home.
  key_env_.emplace("DEEPSEEK_API_KEY", std::nullopt);
  const char* proxies[] = {"http_proxy", "https_proxy", "HTTP_PROXY",
                           "HTTPS_PROXY", "ALL_PROXY",  "all_proxy"};
  for (int i = 0; i < 6; ++i) proxy_env_[i].emplace(proxies[i], std::nullopt);
}

Sandbox::~Sandbox() {
  // The error_code overloads keep the destructor from throwing if the directory is busy or already
  // gone.
  for (auto& e : proxy_env_) e.reset();
  key_env_.reset();
  home_env_.reset();
  std::error_code ec;
  fs::current_path(saved_cwd_, ec);
  fs::remove_all(root_, ec);
}

fs::path Sandbox::ConfigFile() const { return home_ / ".nimbra" / "config.json"; }

void Sandbox::WriteConfig(const std::string& json) {
  fs::create_directories(ConfigFile().parent_path());
  // trunc replaces any earlier config entirely.
  std::ofstream f(ConfigFile(), std::ios::binary | std::ios::trunc);
  f << json;
}

std::string Sandbox::ReadConfig() const {
  std::ifstream f(ConfigFile(), std::ios::binary);
  std::stringstream ss;
  // A missing file yields an empty string.
  ss << f.rdbuf();
  return ss.str();
}

void Sandbox::DropHome() { home_env_.emplace(kHomeVar, std::nullopt); }

std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    // Only quotes and backslashes are escaped: a"b becomes "a\"b".
    if (c == '"' || c == '\\') q.push_back('\\');
    q.push_back(c);
  }
  return q + "\"";
}

std::string ConfigJson(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string j = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) j += ",";
    // Values go in raw, so {{"n","3"}} gives {"n":3} and strings must be passed through Quoted.
    j += Quoted(members[i].first) + ":" + members[i].second;
  }
  return j + "}";
}

// --- Layers and the fixture -------------------------------------------------

void ResetLayers(FakeClock* clock) {
  headless::Reset();
  headless::ResetRedirectedStdio();
  headless_ax::Reset();
  headless_bubble::Reset();
  headless_settings::Reset();
  // TearDown passes nullptr, so no clock lambda outlives clock_.
  if (clock) headless_bubble::SetClock([clock] { return clock->Now(); });
}

void CoreTest::SetUp() {
  box_ = std::make_unique<Sandbox>();
  ResetLayers(&clock_);
}

void CoreTest::TearDown() {
  // The core goes before the layers it uses, and the sandbox last so that the directory and
  // environment are restored after everything else.
  core_.reset();
  ResetLayers(nullptr);
  box_.reset();
}

std::optional<int> CoreTest::Start(const std::vector<std::string>& args) {
  app::Host host;
  host.out = out_;
  host.clock = &clock_;
  // Any earlier core is replaced.
  core_ = std::make_unique<app::Core>(host);
  return core_->Start(args);
}

void CoreTest::TickAfter(app::Millis d) {
  clock_.Advance(d);
  core_->Tick();
}

void CoreTest::TicksFor(app::Millis d) {
  // Steps of 100 ms round up: d of 250 ms gives three ticks and 300 ms of fake time.
  for (app::Millis t{0}; t < d; t += app::Millis(100)) TickAfter(app::Millis(100));
}

void CoreTest::AwaitResult() {
  ASSERT_TRUE(core_->AwaitResult(std::chrono::seconds(30))) << "no result arrived";
}

}  // namespace apptest
