// Costs of the application core on the headless layers:
//   BM_IdleTick          one tick with nothing to do (pump, timers, the
//                        focused-text poll of an unchanged field, events);
//   BM_ResultToShow      a correction result taken off its queue until
//                        bubble::Show has returned (spans, trace lines, show);
//   BM_PauseToWire       from the tick that finds the typing pause over to
//                        the request's arrival at a loopback chat server
//                        (manual time; a fresh client each time, so that the
//                        gate's 1 s spacing does not count).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "appkit/headless.h"
#include "ax/headless.h"
#include "bubble/headless.h"
#include "settings/headless.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class NullOutput : public app::Output {
 public:
  void Stdout(std::string_view) override {}
  void Stderr(std::string_view) override {}
  void Log(std::string_view) override {}
  void RedirectStreams(int) override {}
};

class ManualClock : public app::LoopClock {
 public:
  app::Time Now() override { return now; }
  bool Wait(base::Wakeup&, app::Time until) override {
    now = until;
    return false;
  }
  app::Time now = app::Time{} + 1000h;
};

const char* const kChatAnswer =
    R"({"choices":[{"message":{"role":"assistant","content":"{\"english\":\"I have a pen.\",\"chinese\":\"我有一支笔。\"}"}}]})";

// A loopback chat server that notes when each request arrived.
struct Loopback {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  std::chrono::steady_clock::time_point last;
  Loopback() {
    server.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu);
        last = std::chrono::steady_clock::now();
        ++arrived;
      }
      cv.notify_all();
      res.set_content(kChatAnswer, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1"; }
  int Arrived() {
    std::lock_guard<std::mutex> lock(mu);
    return arrived;
  }
  std::chrono::steady_clock::time_point WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return arrived >= n; });
    return last;
  }
};

Loopback& Server() {
  static Loopback* s = new Loopback();  // lives until exit
  return *s;
}

// A started core in a home folder of its own, its configuration pointing at
// the loopback server.
struct Fixture {
  std::shared_ptr<NullOutput> out = std::make_shared<NullOutput>();
  ManualClock clock;
  std::unique_ptr<app::Core> core;
  explicit Fixture(const std::string& extra = "") {
    fs::path home = fs::temp_directory_path() / ("nimbra-bench-" + std::to_string(::getpid()));
    fs::create_directories(home / ".nimbra");
    ::setenv("HOME", home.c_str(), 1);
    fs::current_path(home);
    std::ofstream(home / ".nimbra" / "config.json", std::ios::trunc)
        << R"({"disclaimer_accepted":true,"api_key":"sk","base_url":")" << Server().Base()
        << R"(")" << extra << "}";
    headless::Reset();
    headless_ax::Reset();
    headless_bubble::Reset();
    headless_settings::Reset();
    headless_bubble::SetClock([this] { return clock.Now(); });
    app::Host host;
    host.out = out;
    host.clock = &clock;
    core = std::make_unique<app::Core>(host);
    if (core->Start({})) std::abort();
  }
  void Tick(app::Millis d) {
    clock.now += d;
    core->Tick();
  }
};

void BM_IdleTick(benchmark::State& state) {
  Fixture f;
  headless_ax::FocusPlainEdit("Nothing changes in this field.");
  f.Tick(100ms);
  f.Tick(1500ms);
  for (auto _ : state) f.Tick(100ms);
}
BENCHMARK(BM_IdleTick);

// An idle tick that also reads the focused control (the user active: a poll
// every 300 ms; here every tick polls an unchanged field).
void BM_IdleTickWithPoll(benchmark::State& state) {
  Fixture f;
  headless_ax::FocusPlainEdit("Nothing changes in this field.");
  f.Tick(100ms);
  for (auto _ : state) {
    headless::KeyEvent();
    f.Tick(300ms);
  }
}
BENCHMARK(BM_IdleTickWithPoll);

void BM_ResultToShow(benchmark::State& state) {
  Fixture f;
  app::correction c;
  c.original = "Hello world, I has a apple and she go to school every days.";
  c.corrected = "Hello world, I have an apple and she goes to school every day.";
  c.chinese = "你好世界，我有一个苹果，她每天去上学。";
  c.app = "Notes";
  c.rect = ax::Rect{200, 300, 300, 24};
  for (auto _ : state) {
    f.core->correctionResults().TrySend(c);
    f.core->HandleReadyResult();
  }
}
BENCHMARK(BM_ResultToShow);

void BM_PauseToWire(benchmark::State& state) {
  Fixture f(R"(,"selection_check":false,"debounce_ms":300)");
  auto field = headless_ax::FocusPlainEdit("");
  (void)field;
  const int base = Server().Arrived();
  int n = 0;
  for (auto _ : state) {
    ++n;
    // A new sentence each time (a sent one is not sent again), a fresh
    // client (no spacing left in its gate).
    app::storeCompleter(f.core->completer(), app::buildCompleter(f.core->cfg()));
    headless::KeyEvent();
    headless_ax::Type(" This is sentence number " + std::to_string(n) + ".");
    f.Tick(300ms);  // the poll that sees the change
    f.clock.now += 300ms;
    auto t0 = std::chrono::steady_clock::now();
    f.core->Tick();  // the pause is over: judged and submitted in this tick
    auto t1 = Server().WaitFor(base + n);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    f.core->AwaitResult(10s);
  }
}
BENCHMARK(BM_PauseToWire)->UseManualTime()->Iterations(50);

}  // namespace
