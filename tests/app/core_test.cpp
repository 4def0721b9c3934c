// The core's own rules (command line, texts, triggers' judgement, workers'
// records, show options) and its start-up and loop on the headless layers.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#include "app/app.h"
#include "app/harness.h"
#include "app/runloop_headless.h"
#include "appkit/appkit.h"
#include "appkit/headless.h"
#include "ax/headless.h"
#include "bubble/headless.h"
#include "config/config_internal.h"
#include "config/hosts.h"
#include "settings/settings.h"

namespace apptest {
namespace {

using app::Millis;

// --- Command line -------------------------------------------------------------

TEST(CommandLine, Switches) {
  const struct {
    std::vector<std::string> args;
    bool config;
    std::optional<int> status;
    const char* err;  // part of standard error; "" for none
  } cases[] = {
      {{}, false, std::nullopt, ""},
      {{"-config"}, true, std::nullopt, ""},
      {{"--config"}, true, std::nullopt, ""},
      {{"-config=false"}, false, std::nullopt, ""},
      {{"--config=1"}, true, std::nullopt, ""},
      {{"-config=T"}, true, std::nullopt, ""},
      {{"notes.txt", "-bogus"}, false, std::nullopt, ""},  // parsing stops at a non-switch
      {{"--", "-bogus"}, false, std::nullopt, ""},
      {{"-config=maybe"}, false, 2, "invalid boolean value \"maybe\" for -config"},
      {{"-bogus"}, false, 2, "flag provided but not defined: -bogus"},
      {{"--config", "-x=1"}, true, 2, "flag provided but not defined: -x"},
      {{"---config"}, false, 2, "bad flag syntax: ---config"},
      {{"-h"}, false, 0, ""},
      {{"--help"}, false, 0, ""},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Capture>();
    app::CommandLine cl = app::parseCommandLine(*out, c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cl.config, c.config) << name;
    EXPECT_EQ(cl.status, c.status) << name;
    EXPECT_NE(out->Err().find(c.err), std::string::npos) << name << ": " << out->Err();
    if (c.status) {
      // Errors and the help switch write the usage text, naming the switch.
      EXPECT_NE(out->Err().find("-config"), std::string::npos) << name;
      EXPECT_NE(out->Err().find("仅打开设置窗口"), std::string::npos) << name;
    } else {
      EXPECT_EQ(out->Err(), "") << name;
    }
    EXPECT_EQ(out->Out(), "") << name;
  }
}

// --- Texts --------------------------------------------------------------------

TEST(Texts, LoginErrorHint) {
  const struct {
    base::Error err;
    const char* hint;
  } cases[] = {
      {base::NewError("llm: 登录失败(AUTH_001): 邮箱或密码错误"), "邮箱或密码错误"},
      {base::NewError("llm: 登录失败(X): a): b"), "b"},  // after the last "): "
      {base::NewError("llm: 登录失败(AUTH_001): "), ""},
      {base::NewError("llm: 请求失败: dial tcp: connection refused"), "登录失败，请检查网络或稍后重试"},
      {base::ErrDeadlineExceeded, "登录失败，请检查网络或稍后重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::loginErrText(c.err), c.hint) << base::ErrorText(c.err);
}

TEST(Texts, BubbleErrorTexts) {
  const struct {
    base::Error err;
    const char* text;
  } cases[] = {
      {llm::ErrInsufficientBalance, "余额不足，请到设置中友情捐献"},
      {llm::ErrRateLimited, "调用太频繁，请稍后重试"},
      {base::Wrap("%w (retry_after=30s)", llm::ErrRateLimited), "调用太频繁，请稍后重试"},
      {llm::ErrLoginExpired, "登录已过期，请重新登录"},
      {base::Wrap("x: %w", llm::ErrTrialExhausted), "试用次数已用完，请登录后继续使用"},
      {base::NewError("llm: 余额不足"), "加载失败，请重试"},  // same text, not the error
      {base::ErrDeadlineExceeded, "加载失败，请重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::llmErrText(c.err), c.text) << base::ErrorText(c.err);
}

TEST(Texts, Preview) {
  std::string ascii80(80, 'a');
  EXPECT_EQ(app::dbgClip(ascii80), ascii80);
  EXPECT_EQ(app::dbgClip(ascii80 + "b"), ascii80 + "…");
  std::string han;
  for (int i = 0; i < 81; ++i) han += "字";
  EXPECT_EQ(app::dbgClip(han), han.substr(0, 80 * 3) + "…");
  EXPECT_EQ(app::dbgClip(""), "");
}

// --- Judgement ------------------------------------------------------------------

langdet::Limits TypedLimits() {
  config::Config cfg = config::Default();
  return app::limitsFrom(cfg).typed;
}

TEST(Judge, TypedSentencesAreSentOnceUntilTheSetOverflows) {
  app::seenSet seen;
  langdet::Limits typed = TypedLimits();
  ax::LightSnapshot snap;
  snap.Text = "Hello world. This is a good idea.";
  auto [sentence, ok] = app::judge(snap, typed, seen);
  EXPECT_EQ(sentence, "This is a good idea.");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(app::judge(snap, typed, seen).second) << "the same sentence again";
  snap.Text = "This is a good idea";
  EXPECT_FALSE(app::judge(snap, typed, seen).second) << "incomplete";
  // Selections are never looked up or added.
  EXPECT_TRUE(app::judgeText("This is a good idea.", false, typed, seen, app::triggerSelection));
  EXPECT_EQ(seen.size(), 1u);

  // 199 more distinct sentences fill the set to 200; the next empties it.
  const char* words[] = {"the", "good", "man", "said", "that", "we", "have", "a", "new", "idea"};
  int added = 0;
  for (int i = 0; added < 199; ++i) {
    std::string s = std::string("This is ") + words[i % 10] + " " + words[(i / 10) % 10] + " " +
                    words[(i / 100) % 10] + " time.";
    if (app::judgeText(s, true, typed, seen, app::triggerTyped)) ++added;
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(app::judgeText("We have a good day.", true, typed, seen, app::triggerTyped));
  EXPECT_TRUE(seen.empty()) << "the 201st empties the set, itself included";
  EXPECT_TRUE(app::judgeText("We have a good day.", true, typed, seen, app::triggerTyped));
  EXPECT_TRUE(app::judgeText("This is a good idea.", true, typed, seen, app::triggerTyped));
}

// --- Workers' records ---------------------------------------------------------------

// A client answering from a table, in-process.
class TableCompleter : public llm::Completer {
 public:
  llm::BothResult both;
  llm::AnalyzeResult analysis;
  std::string asked;
  llm::AnalyzeResult Analyze(const base::Context&, const std::string& text) override {
    asked = text;
    return analysis;
  }
  llm::BothResult Both(const base::Context& ctx, const std::string& text) override {
    asked = text;
    EXPECT_TRUE(ctx.Deadline().has_value());
    return both;
  }
};

TEST(Workers, CorrectionRecords) {
  const struct {
    const char* name;
    std::string original, lang;
    llm::BothResult answer;
    bool dropped;
    std::string corrected, chinese;
    bool green;
  } cases[] = {
      {"changed", "I has a apple.", "", {"I have an apple.", "我有一个苹果。", nullptr}, false,
       "I have an apple.", "我有一个苹果。", false},
      {"unchanged", "I have an apple.", "", {"I have an apple.", "我有一个苹果。", nullptr}, false,
       "I have an apple.", "我有一个苹果。", true},
      {"trailing blank", "I have an apple.", "", {"I have an apple. ", "我", nullptr}, false,
       "I have an apple. ", "我", false},
      {"chinese input", "我有一个苹果。", "zh", {"I have an apple.", "别的", nullptr}, false,
       "I have an apple.", "我有一个苹果。", false},
      {"chinese input equal", "OK", "zh", {"OK", "x", nullptr}, false, "OK", "OK", false},
      {"superseded", "a b.", "", {"", "", base::Wrap("gate: %w", llm::ErrSuperseded)}, true, "", "",
       false},
  };
  for (const auto& c : cases) {
    auto client = std::make_shared<TableCompleter>();
    client->both = c.answer;
    app::CompleterRef ref;
    ref.Store(client);
    app::correction req;
    req.original = c.original;
    req.lang = c.lang;
    req.app = "Notes";
    std::optional<app::correction> r = app::runCorrection(ref, req);
    EXPECT_EQ(client->asked, c.original) << c.name;
    ASSERT_EQ(!r.has_value(), c.dropped) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->corrected, c.corrected) << c.name;
    EXPECT_EQ(r->chinese, c.chinese) << c.name;
    EXPECT_EQ(r->uncorrected, c.green) << c.name;
    EXPECT_EQ(r->app, "Notes") << c.name;
    EXPECT_EQ(r->err, nullptr) << c.name;
  }

  // A failure travels in the record.
  auto client = std::make_shared<TableCompleter>();
  client->both.err = llm::ErrRateLimited;
  app::CompleterRef ref;
  ref.Store(client);
  app::correction req;
  req.original = "x y.";
  auto r = app::runCorrection(ref, req);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->err, llm::ErrRateLimited);
  EXPECT_EQ(r->corrected, "");
}

TEST(Workers, AnalysisRecords) {
  auto client = std::make_shared<TableCompleter>();
  app::CompleterRef ref;
  ref.Store(client);
  app::llmAction req;
  req.text = "I has.";
  req.src = "I has.";

  client->analysis = {"时态错误。", nullptr};
  auto r = app::runAction(ref, req);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "时态错误。");
  EXPECT_EQ(r->src, "I has.");
  EXPECT_EQ(r->err, nullptr);

  client->analysis = {"", nullptr};
  r = app::runAction(ref, req);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(base::ErrorText(r->err), "llm: 空响应");
  EXPECT_EQ(r->text, "I has.");

  client->analysis = {"", llm::ErrSuperseded};
  EXPECT_FALSE(app::runAction(ref, req).has_value());
}

// The reference serves the client published last to the next request.
TEST(Workers, NextRequestUsesTheClientPublishedLast) {
  auto first = std::make_shared<TableCompleter>();
  first->both = {"first", "一", nullptr};
  auto second = std::make_shared<TableCompleter>();
  second->both = {"second", "二", nullptr};
  app::CompleterRef ref;
  app::storeCompleter(ref, first);
  std::shared_ptr<llm::Completer> held = ref.Load();
  app::storeCompleter(ref, second);
  app::correction req;
  req.original = "x y.";
  EXPECT_EQ(app::runCorrection(ref, req)->corrected, "second");
  EXPECT_EQ(held, first) << "a loaded client stays valid for its reader";
}

// --- Show options and spans ----------------------------------------------------------

TEST(View, ShowOptions) {
  const struct {
    const char* name;
    std::string lang;
    bool clipboard;
    bool err;
    int tab;
    std::int64_t tabs;
    const char* row;
  } cases[] = {
      {"english", "", false, false, 1, 3, "Apply"},
      {"chinese", "zh", false, false, 1, 1, "Apply"},
      {"copied", "", true, false, 1, 3, "Copy"},
      {"error", "", false, true, 1, 3, ""},
      {"analysis tab", "", false, false, 2, 3, ""},
      {"copied chinese on analysis", "zh", true, false, 2, 1, ""},
  };
  for (const auto& c : cases) {
    app::bubbleView v;
    v.cur.lang = c.lang;
    v.cur.clipboard = c.clipboard;
    if (c.err) v.cur.err = llm::ErrRateLimited;
    v.tab = c.tab;
    bubble::ShowOptions o = app::tabOptsFor(v);
    EXPECT_EQ(o.Tabs, c.tabs) << c.name;
    EXPECT_EQ(o.Active, c.tab) << c.name;
    EXPECT_EQ(o.Row0Title, c.row) << c.name;
    EXPECT_EQ(o.Row1Title, c.row) << c.name;
  }
}

TEST(View, SpansOnlyForTheShownCorrection) {
  app::bubbleView v;
  v.cur.original = "I has a apple.";
  v.cur.corrected = "I have an apple.";
  v.en = v.cur.corrected;
  v.tab = 1;
  EXPECT_EQ(app::correctDiffs(v), bubble::DiffSpans("I has a apple.", "I have an apple."));
  EXPECT_FALSE(app::correctDiffs(v).empty());
  v.tab = 2;
  EXPECT_TRUE(app::correctDiffs(v).empty());
  v.tab = 1;
  v.en = "加载中…";
  EXPECT_TRUE(app::correctDiffs(v).empty());
  v.en = v.cur.corrected;
  v.cur.uncorrected = true;
  EXPECT_TRUE(app::correctDiffs(v).empty());
}

// --- Configuration rules ----------------------------------------------------------------

TEST(Rules, SettingsAtStartAndTheServiceAddress) {
  const std::string service(config::kCorvexBaseURL);
  const std::string deepseek(config::kDeepSeekBaseURL);
  const std::string own = "http://127.0.0.1:9/v1";
  const struct {
    std::string base, key, refresh;
    bool needSettings;
  } cases[] = {
      {service, "", "", false},
      {service + "/", "", "rt", false},
      {deepseek, "", "", true},
      {deepseek, "sk", "rt", false},  // a login stored while another provider is saved
      {own, "", "", true},
      {own, "", "rt", true},  // a stored login never makes a custom address the service
      {own, "sk", "rt", false},
  };
  for (const auto& c : cases) {
    config::Config cfg = config::Default();
    cfg.BaseURL = c.base;
    cfg.APIKey = c.key;
    cfg.CorvexRefreshToken = c.refresh;
    EXPECT_EQ(app::needSettings(cfg), c.needSettings) << c.base << " " << c.key;
  }
  // Credentials go to the service's own address only.
  EXPECT_EQ(app::serviceBaseURL(), service);
}

TEST(Rules, ConfiguredTimesSaturate) {
  using app::Duration;
  using app::Time;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kFits = kMax / 1'000'000;  // the longest count the clock holds
  const struct {
    std::int64_t ms;
    Duration want;
  } durations[] = {
      {0, Duration(0)},
      {3000, std::chrono::milliseconds(3000)},
      {-5, std::chrono::milliseconds(-5)},
      {kFits, std::chrono::milliseconds(kFits)},
      {kFits + 1, Duration::max()},
      {10'000'000'000'000, Duration::max()},
      {kMax, Duration::max()},
      {kMin, Duration::min()},
  };
  for (const auto& c : durations) EXPECT_EQ(app::configuredMillis(c.ms), c.want) << c.ms;

  const Time now = Time{} + std::chrono::hours(24);
  const Time late = Time::max() - std::chrono::hours(1);
  const struct {
    Time now;
    std::int64_t ms;
    std::optional<Time> want;
  } deadlines[] = {
      {now, 3000, now + std::chrono::milliseconds(3000)},
      {now, 10'000'000'000'000, std::nullopt},
      {now, kMax, std::nullopt},
      {late, 3'600'000, late + std::chrono::hours(1)},
      {late, 3'600'001, std::nullopt},
      {now, -1000, now - std::chrono::seconds(1)},
      {Time::min() + std::chrono::hours(1), kMin, Time::min()},
  };
  for (const auto& c : deadlines) EXPECT_EQ(app::deadlineAfter(c.now, c.ms), c.want) << c.ms;
}

TEST(Rules, ClientChoice) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  EXPECT_NE(std::dynamic_pointer_cast<llm::GrammarClient>(app::buildCompleter(cfg)), nullptr);
  cfg->BaseURL = std::string(config::kDeepSeekBaseURL);
  cfg->APIKey = "sk";
  auto chat = std::dynamic_pointer_cast<llm::Client>(app::buildCompleter(cfg));
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->apiKey(), "sk");
  // A custom address with a stored service login: the chat client with the key.
  cfg->BaseURL = "http://127.0.0.1:9/v1";
  cfg->CorvexRefreshToken = "rt";
  chat = std::dynamic_pointer_cast<llm::Client>(app::buildCompleter(cfg));
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->apiKey(), "sk");
}

}  // namespace
}  // namespace apptest
