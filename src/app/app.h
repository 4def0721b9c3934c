// The application core: start-up, the main loop with its triggers and
// timers, the two language-model workers, what the bubble shows and what its
// buttons do, the settings window's events, login and logout, and the
// settings-only mode.
//
// The same code runs nimbra.exe (wWinMain hands over to app::main) and the
// end-to-end tests, which link the headless platform layers and drive the
// loop through an injected clock and output sink (see Host).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ax/ax.h"
#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/queue.h"
#include "base/wakeup.h"
#include "bubble/bubble.h"
#include "config/config.h"
#include "langdet/langdet.h"
#include "llm/llm.h"

namespace app {

using Time = base::Clock::time_point;
using Millis = std::chrono::milliseconds;
using Duration = base::Clock::duration;

// A configured number of milliseconds on the loop's clock. The file and the
// settings window allow any 64-bit count; one that the clock cannot hold
// saturates to the longest duration (a wait that never ends) or, negative,
// to the shortest.
Duration configuredMillis(std::int64_t ms);
// The instant ms milliseconds after now; none ("never") when it lies beyond
// the clock's range. A negative count that leaves the range gives the
// earliest instant (long passed).
std::optional<Time> deadlineAfter(Time now, std::int64_t ms);

// ---------------------------------------------------------------------------
// Where the core's lines go, and the clock its loops run on.

// The core's three streams: status and trace lines (standard output), the
// command line's messages (standard error) and logger entries. The process's
// sink writes to the standard streams; tests capture. Any thread.
class Output : public std::enable_shared_from_this<Output> {
 public:
  virtual ~Output() = default;
  virtual void Stdout(std::string_view text) = 0;
  virtual void Stderr(std::string_view text) = 0;
  // One logger entry: "yyyy/mm/dd hh:mm:ss " + text + line end.
  virtual void Log(std::string_view text) = 0;
  // The log file has been opened as fd: from now on the core's standard
  // output, standard error and logger write into it.
  virtual void RedirectStreams(int fd) = 0;
};

using OutputPtr = std::shared_ptr<Output>;

// The sink of the process's own streams. Tasks that outlive their caller
// keep the sink they write to alive with shared_from_this, so every sink is
// owned by a shared pointer.
OutputPtr ProcessOutput();

// The time source and the one blocking wait of the UI thread's loops.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual Time Now() = 0;
  // Blocks until w is signalled or the clock reaches until; true when
  // signalled.
  virtual bool Wait(base::Wakeup& w, Time until) = 0;
};

// The steady clock and a real wait.
LoopClock& SystemClock();

// What the program runs on. Unset members mean the process's own.
struct Host {
  OutputPtr out;
  LoopClock* clock = nullptr;
};

// Lines: to print is to write the text on standard output with a line end
// unless it ends with one; a logger entry goes through the logger.
void printText(Output& out, std::string_view text);
template <class... A>
void print(Output& out, std::string_view format, const A&... args) {
  printText(out, base::Format(format, args...));
}
template <class... A>
void logf(Output& out, std::string_view format, const A&... args) {
  out.Log(base::Format(format, args...));
}

// ---------------------------------------------------------------------------
// Start-up and log.

// Tab number → tab name: 1 "correct" (bubble::TabCorrect), 2 "analyze".
extern const std::map<int, std::string> tabNames;

// The log file's path: <home>/Library/Logs/Nimbra.log (the folders are
// made on the way), or nimbra.log in the temporary folder without a home.
std::string logFilePath();
// Opens path for appending and sends the core's and the platform layer's
// standard streams and the logger into it; nothing when it cannot be opened.
void redirectLogToFile(Output& out, const std::string& path);

// The command line: the switch config. status is set when the process must
// end (2 for a bad switch, 0 for -h); messages go to standard error.
struct CommandLine {
  bool config = false;
  std::optional<int> status;
};
CommandLine parseCommandLine(Output& out, const std::vector<std::string>& args);

// True when the settings window must open at start: never for the service;
// otherwise exactly when the API key is empty.
bool needSettings(const config::Config& cfg);

// The one atomically replaced reference to the current language-model
// client. Only the UI thread stores; the workers load once per request. A
// store replaces the whole reference at once: a reader gets the old client
// or the new one, and a client it loaded stays valid for it. (A short lock
// rather than std::atomic<std::shared_ptr>, whose lock bit ThreadSanitizer
// does not see through in this standard library.)
class CompleterRef {
 public:
  std::shared_ptr<llm::Completer> Load() const {
    std::lock_guard<std::mutex> lock(mu_);
    return ref_;
  }
  void Store(std::shared_ptr<llm::Completer> c) {
    std::shared_ptr<llm::Completer> old;
    {
      std::lock_guard<std::mutex> lock(mu_);
      old = std::exchange(ref_, std::move(c));
    }
    // The old client goes (unless a reader still holds it) outside the lock.
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<llm::Completer> ref_;
};

// The secrets that no log entry or hint may show: the configured API key,
// the stored refresh token and the access token of the current service
// client (ref may be null). Never waits for a token refresh in progress.
std::vector<std::string> knownSecrets(const config::Config& cfg, const CompleterRef* ref);
// An error's text for the log or the screen: every known secret, and the
// further ones given, masked (base::MaskSecrets).
std::string safeErrText(const base::Error& err, std::vector<std::string> secrets);

// Builds a client from the record at the moment of the call. A chat client
// writes its own log line (see llm::New) to out's logger; none without out.
using CompleterBuilder = std::function<std::shared_ptr<llm::Completer>()>;
std::shared_ptr<llm::Completer> buildCompleter(const std::shared_ptr<config::Config>& cfg,
                                               OutputPtr out = nullptr);
void storeCompleter(CompleterRef& ref, std::shared_ptr<llm::Completer> c);

// The one base URL that sees the user's service credentials (password,
// tokens): the service's catalogue entry, whatever provider is saved.
std::string serviceBaseURL();

// ---------------------------------------------------------------------------
// Requests and results.

enum triggerMode : int { triggerTyped = 0, triggerSelection = 1, triggerClipboard = 2 };
enum tabStateValue : int { tabIdle = 0, tabLoading = 1, tabLoaded = 2 };
enum actionKind : int { actionAnalyze = 0 };

using tabTexts = std::map<std::string, std::string>;
using tabStates = std::map<std::string, int>;

// The request and result record of a correction. A value; its two tables are
// shared by all copies of one record.
struct correction {
  std::string original;
  std::string corrected;
  std::string chinese;
  std::string app;
  ax::Rect rect{};
  triggerMode mode = triggerTyped;
  ax::Range selRange{};
  bool web = false;
  bool clipboard = false;
  std::string lang;  // "" English, "zh" Chinese
  std::shared_ptr<tabTexts> tabCache;
  std::shared_ptr<tabStates> tabState;
  bool uncorrected = false;
  base::Error err;
};

// The request and result record of an analysis.
struct llmAction {
  actionKind kind = actionAnalyze;
  std::string text;
  std::string src;
  base::Error err;
};

// The outcome of one login.
struct loginResult {
  std::string email;
  std::string access;
  std::string refresh;
  std::optional<std::int64_t> balance;  // none when the balance query failed
  base::Error err;
};

using CorrectionQueue = base::Queue<correction>;
using ActionQueue = base::Queue<llmAction>;
using LoginQueue = base::Queue<loginResult>;

inline constexpr std::size_t kCorrectionQueueCap = 16;
inline constexpr std::size_t kActionQueueCap = 8;
inline constexpr std::size_t kLoginQueueCap = 1;
inline constexpr auto kRequestDeadline = std::chrono::seconds(20);

// A request or background task of the core in flight (a worker's call, the
// login, logout and start-up token tasks): counted while a token lives. Made
// on the thread that starts the task and moved into it, so a task is counted
// from before it exists.
class TaskToken {
 public:
  TaskToken();
  ~TaskToken();
  TaskToken(TaskToken&& other) noexcept : live_(std::exchange(other.live_, false)) {}
  TaskToken(const TaskToken&) = delete;
  TaskToken& operator=(const TaskToken&) = delete;
  TaskToken& operator=(TaskToken&&) = delete;

 private:
  bool live_;
};
// Waits (real time, at most timeout) until no task of any core is in
// flight; false on time-out. With the core destroyed (it clears its client,
// so the workers take no further call) this is when the workers have
// stopped. For tests, before they change process-wide state the tasks read.
bool WaitTasksIdle(std::chrono::milliseconds timeout);

// The workers' bodies; they return only when their queue is closed (never).
// A request taken after the core has ended (no current client) is dropped.
void llmWorker(CompleterRef& ref, CorrectionQueue& in, CorrectionQueue& out);
void llmActionWorker(CompleterRef& ref, ActionQueue& in, ActionQueue& out);
// One request of each worker: the result to send, or nothing (superseded).
std::optional<correction> runCorrection(CompleterRef& ref, correction c);
std::optional<llmAction> runAction(CompleterRef& ref, llmAction a);

// ---------------------------------------------------------------------------
// Triggers.

struct limitsSet {
  langdet::Limits typed, selection, web, clipboard;
};
limitsSet limitsFrom(const config::Config& cfg);

using seenSet = std::unordered_set<std::string>;
inline constexpr std::size_t kSeenMax = 200;

struct triggerState {
  std::string lastText;
  Time textChanged{};
  bool typedPending = false;
  std::string lastSel;
  Time selSince{};
  bool selPending = false;
  ax::SkipReason lastSkip = ax::SkipNone;
};

// The inputs of one focused-text poll.
struct pollArgs {
  const limitsSet* limits = nullptr;
  Duration debounce{0};
  Duration selectHold{0};
  bool typedCheck = false;
  bool selectionCheck = false;
  Time now{};
};

void poll(Output& out, const ax::LightSnapshot& snap, const pollArgs& args, seenSet& seen,
          CorrectionQueue& queue, triggerState& st);
std::pair<std::string, bool> judge(const ax::LightSnapshot& snap, const langdet::Limits& typed,
                                   seenSet& seen);
bool judgeText(const std::string& text, bool typed, const langdet::Limits& limits, seenSet& seen,
               triggerMode mode);
void pollClipboard(Output& out, int& lastCount, const langdet::Limits& limits,
                   CorrectionQueue& queue);
// Offers c without waiting; a full queue drops it.
void submit(CorrectionQueue& queue, correction c);
// The text, or its first 80 code points followed by "…".
std::string dbgClip(std::string_view text);
// "" for English, "zh" otherwise.
std::string langTag(std::string_view text, double minLang);

// ---------------------------------------------------------------------------
// Results and the bubble.

struct bubbleView {
  correction cur;
  std::string en;
  std::string zh;
  int tab = bubble::TabCorrect;
  std::string loadingTab;
  Time loadingSince{};
  std::optional<Time> hideAt;
};

// What a result or a bubble event needs besides the view.
struct viewEnv {
  Output* out = nullptr;
  LoopClock* clock = nullptr;
  config::Config* cfg = nullptr;
  ActionQueue* actions = nullptr;
  const CompleterRef* ref = nullptr;  // for masking secrets in error texts
};

std::string llmErrText(const base::Error& err);
bubble::ShowOptions tabOptsFor(const bubbleView& v);
std::vector<bubble::Span> correctDiffs(const bubbleView& v);
void handleCorrectionResult(const viewEnv& env, bubbleView& v, correction c);
void handleActionResult(const viewEnv& env, bubbleView& v, const llmAction& a);
void switchTab(const viewEnv& env, bubbleView& v, int t);
void handleBubbleEvents(const viewEnv& env, int ev, bubbleView& v);
void applyRow(const viewEnv& env, bubbleView& v, int row);
// The tab's state in the current result (tabIdle when missing).
int tabStateOf(const correction& c, const std::string& name);

// ---------------------------------------------------------------------------
// Settings events, login and logout.

// Opens the settings window: brought to the front when shown, else shown
// filled from the record after "打开设置窗口…".
void openSettings(Output& out, config::Config& cfg);

struct uiEnv {
  Output* out = nullptr;
  std::shared_ptr<config::Config> cfg;
  CompleterRef* ref = nullptr;  // null in the settings-only mode
  CompleterBuilder build;       // empty in the settings-only mode
  std::shared_ptr<LoginQueue> logins;
};

void handleUIEvents(const uiEnv& env, int ev);
void startLogin(Output& out, const std::shared_ptr<config::Config>& cfg,
                const std::shared_ptr<LoginQueue>& logins);
void applyLoginResult(Output& out, config::Config& cfg, const std::function<void()>& action,
                      const loginResult& r);
std::string loginErrText(const base::Error& err);
void handleLogout(Output& out, config::Config& cfg, CompleterRef* ref,
                  const CompleterBuilder& build);
void promptLogin(Output& out, config::Config& cfg);
void runConfigMode(Output& out, LoopClock& clock, const std::shared_ptr<config::Config>& cfg);

// ---------------------------------------------------------------------------
// The program.

// The main function's state and its loop. app::main makes one; tests make
// their own and drive it step by step.
class Core {
 public:
  explicit Core(Host host = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The start-up: everything before the main loop. An exit status when the
  // program ends here (bad command line, help, unloadable configuration,
  // refused disclaimer, finished settings-only mode); nothing when the loop
  // is to run.
  std::optional<int> Start(const std::vector<std::string>& args);
  // The main loop until the tray menu's Exit; then the exit status (0).
  int Run();

  // One pass of the loop: handles exactly one ready source (a tick that is
  // due or a waiting result), or waits once when none is ready. False once
  // the loop has ended.
  bool Step();
  // One tick now, whatever the ticker says.
  void Tick();
  // Handles one result that is waiting on a result queue; false when none.
  bool HandleReadyResult();
  // Waits (real time, at most timeout) until a result arrives and handles
  // it; false on time-out. For tests.
  bool AwaitResult(std::chrono::milliseconds timeout);
  bool Ended() const { return ended_; }

  // State, open to the tests.
  Output& out() { return *out_; }
  LoopClock& clock() { return *clock_; }
  const std::shared_ptr<config::Config>& cfg() const { return cfg_; }
  CompleterRef& completer() { return *ref_; }
  bubbleView& view() { return view_; }
  triggerState& triggers() { return trig_; }
  seenSet& seen() { return seen_; }
  CorrectionQueue& corrections() { return *corrIn_; }
  ActionQueue& actions() { return *actIn_; }
  CorrectionQueue& correctionResults() { return *corrOut_; }
  ActionQueue& actionResults() { return *actOut_; }
  const std::optional<Time>& lastPoll() const { return lastPoll_; }
  const std::optional<Time>& lastClipboardLook() const { return lastClipLook_; }
  const std::optional<Time>& lastActivity() const { return lastActivity_; }
  LoginQueue& logins() { return *logins_; }
  Time nextTick() const { return nextTick_; }
  Millis tickPeriod() const { return period_; }
  int lastClipboardCount() const { return clipCount_; }

 private:
  void startWorkers();
  void handleSource(int source);
  bool sourceReady(int source);
  void finishLoop();
  void rebuild();
  viewEnv env();

  OutputPtr out_;
  LoopClock* clock_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<CompleterRef> ref_ = std::make_shared<CompleterRef>();
  // The loop's wake-up and the five queues, in one block that the workers
  // and tasks keep alive (they may outlive the loop).
  struct channels {
    base::Wakeup wakeup;
    CorrectionQueue corrIn{kCorrectionQueueCap};
    CorrectionQueue corrOut{kCorrectionQueueCap, &wakeup};
    ActionQueue actIn{kActionQueueCap};
    ActionQueue actOut{kActionQueueCap, &wakeup};
    LoginQueue logins{kLoginQueueCap, &wakeup};
  };
  std::shared_ptr<channels> chans_ = std::make_shared<channels>();
  std::shared_ptr<CorrectionQueue> corrIn_, corrOut_;
  std::shared_ptr<ActionQueue> actIn_, actOut_;
  std::shared_ptr<LoginQueue> logins_;
  limitsSet limits_{};
  Duration debounce_{0};
  Duration pollIdle_{0};
  seenSet seen_;
  triggerState trig_;
  bubbleView view_;
  int clipCount_ = 0;
  std::optional<Time> lastActivity_, lastClipLook_, lastPoll_;
  Millis period_{100};
  Time nextTick_{};
  int rotate_ = 0;
  bool ended_ = false;
};

// The program: start-up, then the main loop. Returns the process status.
int main(const std::vector<std::string>& args, Host host = {});

}  // namespace app
