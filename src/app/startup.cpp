// Start-up: the log file, the command line, the disclaimer, the first
// language-model client and its start-up token task, the queues and
// workers, the watchers and the start-up messages.
#include <limits>
#include <thread>

#include "app/app.h"
#include "app/runloop.h"
#include "app/sys.h"
#include "appkit/appkit.h"
#include "base/log.h"
#include "config/hosts.h"
#include "settings/settings.h"

namespace app {

const std::map<int, std::string> tabNames = {
    {bubble::TabCorrect, "correct"},
    {bubble::TabAnalyze, "analyze"},
};

namespace {

class StdOutput : public Output {
 public:
  void Stdout(std::string_view text) override { base::PrintText(text); }
  void Stderr(std::string_view text) override { sys::writeStderr(std::string(text)); }
  void Log(std::string_view text) override { base::LogText(text); }
  void RedirectStreams(int fd) override { sys::redirectStdStreams(fd); }
};

class SteadyClock : public LoopClock {
 public:
  Time Now() override { return base::Clock::now(); }
  bool Wait(base::Wakeup& w, Time until) override { return w.WaitUntil(until); }
};

constexpr std::string_view kHotkeyName = "Ctrl+Shift+,";
constexpr auto kWarmupDeadline = std::chrono::seconds(15);

const char* const kDisclaimerTitle = "免责声明";
const char* const kDisclaimerText =
    "本软件免费提供，按“现状”提供，不附带任何明示或默示的担保。开发者不保证软件无错误或满足你的"
    "特定需求。在适用法律允许的最大范围内，开发者不对因使用本软件而产生的任何直接或间接损失承担责"
    "任，使用风险由你自行承担。";

std::string usageText() { return "Usage of nimbra:\n  -config\n    \t仅打开设置窗口\n"; }

bool parseBool(const std::string& s, bool* out) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    *out = false;
    return true;
  }
  return false;
}

// The start-up token task: obtains an access token for the service client
// just published and reports the outcome.
void startWarmup(OutputPtr out, std::shared_ptr<config::Config> cfg,
                 std::shared_ptr<llm::GrammarClient> gc) {
  std::thread([out = std::move(out), cfg = std::move(cfg), gc = std::move(gc), busy = TaskToken()] {
    // The refresh token sent, which the refresh may replace or clear.
    std::vector<std::string> sent = knownSecrets(*cfg, nullptr);
    base::Context ctx = base::Context::WithTimeout(base::Context::Background(), kWarmupDeadline);
    base::Error err = gc->Warmup(ctx);
    ctx.Cancel();
    if (err) {
      sent.push_back(gc->PeekAccessToken());
      std::vector<std::string> now = knownSecrets(*cfg, nullptr);
      sent.insert(sent.end(), now.begin(), now.end());
      out->Log("内置 LLM 自动登录: " + safeErrText(err, std::move(sent)));
    } else {
      printText(*out, "内置 LLM 已自动登录");
    }
  }).detach();
}

}  // namespace

OutputPtr ProcessOutput() {
  static const OutputPtr out = std::make_shared<StdOutput>();
  return out;
}

LoopClock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

void printText(Output& out, std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    out.Stdout(text);
    return;
  }
  std::string line(text);
  line.push_back('\n');
  out.Stdout(line);
}

std::string logFilePath() {
  std::string home = sys::homeDir();
  if (home.empty()) return sys::join(sys::tempDir(), "nimbra.log");
  std::string dir = sys::join(sys::join(home, "Library"), "Logs");
  sys::makeDirs(dir);
  return sys::join(dir, "Nimbra.log");
}

void redirectLogToFile(Output& out, const std::string& path) {
  int fd = sys::openAppend(path);
  if (fd < 0) return;
  // The descriptor stays open for the rest of the process.
  out.RedirectStreams(fd);
  (void)redirect_stdio(path.c_str());
}

CommandLine parseCommandLine(Output& out, const std::vector<std::string>& args) {
  CommandLine cl;
  auto fail = [&](const std::string& message) {
    out.Stderr(message + "\n" + usageText());
    cl.status = 2;
    return cl;
  };
  for (const std::string& s : args) {
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the switches
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "config") {
      bool v = true;
      if (value && !parseBool(*value, &v)) {
        return fail("invalid boolean value \"" + *value + "\" for -config: parse error");
      }
      cl.config = v;
      continue;
    }
    if (name == "h" || name == "help") {
      out.Stderr(usageText());
      cl.status = 0;
      return cl;
    }
    return fail("flag provided but not defined: -" + name);
  }
  return cl;
}

bool needSettings(const config::Config& cfg) {
  std::lock_guard<config::RecordLock> lock(cfg.mu);
  if (config::IsBuiltin(cfg)) return false;
  return cfg.APIKey.empty();
}

std::shared_ptr<llm::Completer> buildCompleter(const std::shared_ptr<config::Config>& cfg, OutputPtr out) {
  bool builtin;
  std::string key, url, model, proxy;
  {
    std::lock_guard<config::RecordLock> lock(cfg->mu);
    builtin = config::IsBuiltin(*cfg);
    key = cfg->APIKey;
    url = cfg->BaseURL;
    model = cfg->Model;
    proxy = cfg->ProxyURL;
  }
  if (builtin) return llm::NewGrammarClient(cfg, proxy);
  llm::Notice notice;
  if (out) notice = [out = std::move(out)](const std::string& line) { out->Log(line); };
  return llm::New(key, url, model, proxy, llm::kGateInterval, std::move(notice));
}

void storeCompleter(CompleterRef& ref, std::shared_ptr<llm::Completer> c) {
  ref.Store(std::move(c));
}

std::vector<std::string> knownSecrets(const config::Config& cfg, const CompleterRef* ref) {
  std::vector<std::string> secrets;
  {
    std::lock_guard<config::RecordLock> lock(cfg.mu);
    secrets = {cfg.APIKey, cfg.CorvexRefreshToken};
  }
  if (ref) {
    if (auto gc = std::dynamic_pointer_cast<llm::GrammarClient>(ref->Load())) {
      secrets.push_back(gc->PeekAccessToken());
    }
  }
  return secrets;
}

std::string safeErrText(const base::Error& err, std::vector<std::string> secrets) {
  return base::OneLine(base::MaskSecrets(base::ErrorText(err), std::move(secrets)));
}

std::string serviceBaseURL() {
  return config::Providers[0].BaseURL;
}

Duration configuredMillis(std::int64_t ms) {
  using Rep = Duration::rep;
  constexpr Rep kPerMs = std::chrono::duration_cast<Duration>(Millis(1)).count();
  if (ms > std::numeric_limits<Rep>::max() / kPerMs) return Duration::max();
  if (ms < std::numeric_limits<Rep>::min() / kPerMs) return Duration::min();
  return Duration(static_cast<Rep>(ms) * kPerMs);
}

std::optional<Time> deadlineAfter(Time now, std::int64_t ms) {
  using Rep = Duration::rep;
  const Rep d = configuredMillis(ms).count();
  const Rep t = now.time_since_epoch().count();
  if (d > 0 && t > std::numeric_limits<Rep>::max() - d) return std::nullopt;
  if (d < 0 && t < std::numeric_limits<Rep>::min() - d) return Time::min();
  return now + Duration(d);
}

limitsSet limitsFrom(const config::Config& cfg) {
  limitsSet l;
  l.typed = {cfg.MaxWords, cfg.MaxChars, 2, cfg.MinKnownRatio, cfg.MinLangRatio};
  l.selection = {cfg.MaxWords, cfg.MaxChars, 1, cfg.MinKnownRatio, cfg.MinLangRatio};
  l.web = {cfg.WebMaxWords, cfg.WebMaxChars, 1, cfg.MinKnownRatio, cfg.MinLangRatio};
  l.clipboard = {cfg.ClipboardMaxWords, cfg.ClipboardMaxChars, 1, 0, cfg.ClipboardLangRatio};
  return l;
}

Core::Core(Host host)
    : out_(host.out ? host.out : ProcessOutput()),
      clock_(host.clock ? host.clock : &SystemClock()) {}

Core::~Core() {
  // The workers outlive the core; without a client they take no further call.
  ref_->Store(nullptr);
}

void Core::rebuild() { storeCompleter(*ref_, buildCompleter(cfg_, out_)); }

void Core::startWorkers() {
  // The aliases keep the whole block alive for whoever holds one of them.
  corrIn_ = std::shared_ptr<CorrectionQueue>(chans_, &chans_->corrIn);
  corrOut_ = std::shared_ptr<CorrectionQueue>(chans_, &chans_->corrOut);
  actIn_ = std::shared_ptr<ActionQueue>(chans_, &chans_->actIn);
  actOut_ = std::shared_ptr<ActionQueue>(chans_, &chans_->actOut);
  logins_ = std::shared_ptr<LoginQueue>(chans_, &chans_->logins);
  // The workers run until the process ends, so they hold what they use.
  std::shared_ptr<CompleterRef> ref = ref_;
  std::thread([ref, c = chans_] { llmWorker(*ref, c->corrIn, c->corrOut); }).detach();
  std::thread([ref, c = chans_] { llmActionWorker(*ref, c->actIn, c->actOut); }).detach();
}

std::optional<int> Core::Start(const std::vector<std::string>& args) {
  // 1. The log file.
  redirectLogToFile(*out_, logFilePath());
  // 2. This thread is the UI thread from here on: every window, the hooks,
  // the hot key, the pump and every UI Automation call stay on it. On
  // Windows its waits also serve the hooks' sent messages.
  chans_->wakeup.SetServiceSentMessages(true);
  // 3. The command line.
  CommandLine cl = parseCommandLine(*out_, args);
  if (cl.status) return cl.status;
  // 4. The native UI layer.
  appkit::InitApplication();
  // 5. The configuration.
  config::LoadResult loaded = config::Load();
  if (loaded.err) {
    out_->Log(safeErrText(loaded.err, {}));
    return 1;
  }
  cfg_ = loaded.value;
  // 6. The disclaimer.
  if (!cfg_->DisclaimerAccepted) {
    if (!appkit::ConfirmDialog(kDisclaimerTitle, kDisclaimerText, "同意并继续", "退出")) {
      printText(*out_, "未同意免责声明，程序退出。");
      return 0;
    }
    {
      std::lock_guard<config::RecordLock> lock(cfg_->mu);
      cfg_->DisclaimerAccepted = true;
    }
    if (base::Error err = config::Save(*cfg_)) {
      out_->Log("保存免责声明同意状态失败: " + safeErrText(err, knownSecrets(*cfg_, nullptr)));
    }
  }
  // 7. The settings-only mode.
  if (cl.config) {
    runConfigMode(*out_, *clock_, cfg_);
    return 0;
  }
  // 8. The bubble, hidden.
  bubble::Init();
  // 9. The first client.
  rebuild();
  // 10. The start-up token task.
  if (auto gc = std::dynamic_pointer_cast<llm::GrammarClient>(ref_->Load())) {
    bool stored;
    {
      std::lock_guard<config::RecordLock> lock(cfg_->mu);
      stored = !cfg_->CorvexRefreshToken.empty();
    }
    if (stored) startWarmup(out_, cfg_, gc);
  }
  // 11. The limits and the typing pause, for the whole run.
  limits_ = limitsFrom(*cfg_);
  debounce_ = configuredMillis(cfg_->DebounceMS);
  // 12. Queues and workers.
  startWorkers();
  // 13. Trigger state, the clipboard's counter, the bubble's view.
  seen_.clear();
  trig_ = triggerState{};
  clipCount_ = appkit::ClipboardChangeCount();
  view_ = bubbleView{};
  pollIdle_ = configuredMillis(cfg_->PollIdleMS);
  // 14. The ticker.
  period_ = Millis(100);
  nextTick_ = clock_->Now() + period_;
  // 15. Hot key, tray icon, input monitor.
  if (appkit::RegisterHotkey()) {
    print(*out_, "按 %s 打开设置窗口。\n", kHotkeyName);
  } else {
    printText(*out_, "提示：全局快捷键注册失败，可用 --config 打开设置。");
  }
  if (!appkit::InitStatusBar()) {
    print(*out_, "提示：状态栏图标创建失败，可用 %s 打开设置。\n", kHotkeyName);
  }
  if (!appkit::InitInputMonitor()) {
    printText(*out_, "提示：输入活动监控安装失败（按键/点击不会淡出气泡）。");
  }
  // 16. A provider without an API key: the settings window.
  if (needSettings(*cfg_)) {
    printText(*out_, "请先配置 API Key，已自动打开设置窗口…");
    settings::Show(*cfg_);
  }
  // 17. The service without a login.
  bool anonymous;
  {
    std::lock_guard<config::RecordLock> lock(cfg_->mu);
    anonymous = config::IsBuiltin(*cfg_) && cfg_->CorvexRefreshToken.empty();
  }
  if (anonymous) printText(*out_, "未登录内置 LLM：可匿名试用 10 次，超出后请在设置中登录。");
  // 18. The start text.
  print(*out_,
        "nimbra 已启动：选中英文/中文（输入框/网页正文）并保持 %g 秒自动纠正或翻译，输入英文短句"
        "（以 . ! ? 结尾）自动纠正。Ctrl+C 退出。\n",
        static_cast<double>(cfg_->SelectDebounceMS) / 1000.0);
  print(*out_, "配置文件: %s\n", config::Path());
  print(*out_, "功能开关：剪贴板监控=%v，打字检测=%v，选中检测=%v\n", cfg_->ClipboardMonitor,
        cfg_->TypedCheck, cfg_->SelectionCheck);
  return std::nullopt;
}

int main(const std::vector<std::string>& args, Host host) {
  Core core(std::move(host));
  if (std::optional<int> status = core.Start(args)) return *status;
  return core.Run();
}

}  // namespace app
