// The program end to end, as a user meets it: the core on the headless
// layers (the other application's controls, the bubble, the native UI
// layer, the settings window), the real language-model clients and the
// loopback HTTP services as the chat provider and the Corvex service.
#include <algorithm>

#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "app/harness.h"
#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "ax/headless.h"
#include "base/json.h"
#include "bubble/headless.h"
#include "config/hosts.h"
#include "config/config_internal.h"
#include "settings/headless.h"
#include "settings/settings.h"
#include "support/fake_server.h"
#include "support/secret_run.h"
#include "app/e2e_fixture.h"

namespace apptest {
namespace {

using testsupport::SecretRun;

// --- The typed sentence ---------------------------------------------------------

TEST_F(EndToEnd, TypedSentenceIsCorrectedShownAndApplied) {
  StartWithProvider();
  provider_.Script("/v1/chat/completions",
                   ChatAnswer(BothJson("This is a great idea.", "这是一个好主意。")));
  auto field = headless_ax::FocusPlainEdit("");
  headless_ax::SetForeground("Notes", "C:\\Windows\\notepad.exe");
  headless_ax::SetBounds(field, ax::Rect{100, 300, 300, 24});
  TypeText("Hello world. This is a good idea.");
  TickAfter(Millis(100));
  EXPECT_EQ(core().corrections().Len(), 0u) << "not before the typing pause";
  TicksFor(Millis(300));
  AwaitResult();

  auto asked = At(provider_, "/v1/chat/completions");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(AskedText(asked[0]), "This is a good idea.");
  EXPECT_TRUE(bubble::Visible());
  EXPECT_EQ(BubbleEn(), "This is a great idea.");
  EXPECT_EQ(BubbleZh(), "这是一个好主意。");
  auto spans = headless_bubble::StoredSpans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 10);
  EXPECT_EQ(spans[0].len, 5);
  EXPECT_FALSE(headless_bubble::StoredGreen());
  headless_bubble::Rect r = headless_bubble::WindowRect();
  EXPECT_EQ(r.left, 100) << "beside the field";
  EXPECT_EQ(r.bottom, 292) << "8 px above it";
  EXPECT_EQ(headless_bubble::GetButton(2006).title, "Apply");
  EXPECT_EQ(headless_bubble::GetButton(2007).title, "Apply");
  EXPECT_TRUE(Shown(5003)) << "English text offers the Analyze tab";
  EXPECT_NE(out_->Out().find("[Notes] This is a good idea.\n  -> This is a great idea.\n"),
            std::string::npos)
      << out_->Out();
  EXPECT_NE(out_->Out().find("[correct] original=\"This is a good idea.\" en=\"This is a great "
                             "idea.\" zh=\"这是一个好主意。\" green=false diffs=[{10 5}]\n"),
            std::string::npos);

  // The same sentence typed in another field is not sent again; a new one is.
  provider_.Script("/v1/chat/completions",
                   ChatAnswer(BothJson("We will meet at noon.", "我们中午见。")));
  auto other = headless_ax::FocusPlainEdit("");
  headless_ax::SetBounds(other, ax::Rect{100, 500, 300, 24});
  TypeText("This is a good idea.");
  TicksFor(Millis(600));
  TypeText(" We meet at noon.");
  TicksFor(Millis(600));
  AwaitResult();
  asked = At(provider_, "/v1/chat/completions");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(AskedText(asked[1]), "We meet at noon.");

  // Apply writes the English line back into the field through its value.
  Click(2006);
  EXPECT_EQ(headless_ax::ValueOf(other), "This is a good idea. We will meet at noon.");
  EXPECT_NE(out_->Out().find("已应用\n"), std::string::npos);
  EXPECT_FALSE(bubble::Visible());
}

TEST_F(EndToEnd, ApplyIntoADocumentSelectsAndPastes) {
  StartWithProvider();
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("I have an apple.", "我有一个苹果。")));
  auto doc = headless_ax::FocusRichDocument("");
  headless_ax::SetBounds(doc, ax::Rect{100, 300, 300, 24});
  TypeText("I has a apple.");
  Settle();
  AwaitResult();
  ASSERT_EQ(BubbleEn(), "I have an apple.");
  Click(2007);  // the Chinese line
  ASSERT_EQ(headless::CtrlVSent().size(), 1u);
  EXPECT_EQ(headless::CtrlVSent()[0], std::optional<std::string>("我有一个苹果。"));
  EXPECT_EQ(headless_ax::SelectionOf(doc), (std::pair<int, int>{0, 14}))
      << "the input was selected, then pasted over";
  EXPECT_NE(out_->Out().find("已通过粘贴应用（AX 写回失败回退）\n"), std::string::npos);
  EXPECT_FALSE(bubble::Visible());
}

// --- Selections -------------------------------------------------------------------

TEST_F(EndToEnd, HeldSelectionsFireOnce) {
  StartWithProvider({{"select_debounce_ms", "1000"}, {"typed_check", "false"}});
  provider_.Script("/v1/chat/completions",
                   ChatAnswer(BothJson("The quick brown fox.", "敏捷的棕色狐狸。")));
  auto field = headless_ax::FocusPlainEdit("See the quick brown fox. Done");
  headless_ax::SetForeground("Editor", "C:\\Windows\\notepad.exe");
  headless_ax::SetBounds(field, ax::Rect{50, 400, 400, 24});
  headless::MouseEvent(0x0201);
  headless_ax::Select(4, 24);
  TickAfter(Millis(100));
  EXPECT_NE(out_->Out().find("[dbg] 选中捕获: role=\"Edit\" isWeb=false bytes=20 "
                             "selection=\"the quick brown fox.\"\n"),
            std::string::npos)
      << out_->Out();
  TicksFor(Millis(900));
  EXPECT_EQ(out_->Out().find("选中触发"), std::string::npos) << "held for less than 1 s";
  TicksFor(Millis(300));
  EXPECT_NE(out_->Out().find("[dbg] 选中触发: lang=\"\" app=\"Editor\"\n"), std::string::npos);
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "The quick brown fox.");
  TicksFor(Millis(2000));
  EXPECT_EQ(out_->CountOut("选中触发"), 1) << "a held selection fires once";

  // A Chinese selection: only the Correct tab; its Chinese line is the input.
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("This is a test.", "别的")));
  headless_ax::FocusPlainEdit("说明：这是一个测试。");
  headless::MouseEvent(0x0201);
  headless_ax::Select(3, 10);
  TicksFor(Millis(1500));
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "This is a test.");
  EXPECT_EQ(BubbleZh(), "这是一个测试。");
  EXPECT_FALSE(Shown(5003)) << "no Analyze tab for Chinese";
  EXPECT_EQ(At(provider_, "/v1/chat/completions").size(), 2u);
}

TEST_F(EndToEnd, WebSelectionIsCopiedOnApply) {
  StartWithProvider({{"typed_check", "false"}});
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("It works well.", "它运行良好。")));
  headless_ax::SetForeground("Page - Mozilla Firefox", "C:\\Program Files\\Mozilla Firefox\\firefox.exe");
  headless_ax::SetPointer(640, 360);
  headless_ax::FocusRichDocument("It work well.");
  headless::MouseEvent(0x0201);
  headless_ax::Select(0, 13);
  TicksFor(Millis(1300));
  AwaitResult();
  EXPECT_NE(out_->Out().find("isWeb=true"), std::string::npos);
  ASSERT_EQ(BubbleEn(), "It works well.");
  Click(2006);
  EXPECT_EQ(headless::LastOwnCopy(), std::optional<std::string>("It works well."));
  EXPECT_NE(out_->Out().find("网页内容不可写回，当前结果已复制到剪贴板\n"), std::string::npos);
  EXPECT_FALSE(bubble::Visible());
  EXPECT_EQ(headless_ax::ValueWrites(), 0);
}

// --- The clipboard ---------------------------------------------------------------------

TEST_F(EndToEnd, CopiedTextGivesACopyBubbleAtThePointer) {
  StartWithProvider({{"clipboard_monitor", "true"}, {"typed_check", "false"},
                     {"selection_check", "false"}});
  provider_.Script("/v1/chat/completions",
                   ChatAnswer(BothJson("Please send me the report.", "请把报告发给我。")));
  headless_ax::SetPointer(700, 450);
  headless::SetClipboardText("  Please send me report.\n");
  TickAfter(Millis(600));
  EXPECT_NE(out_->Out().find("[dbg] 剪贴板触发: lang=\"\" bytes=22 text=\"Please send me report.\"\n"),
            std::string::npos)
      << out_->Out();
  AwaitResult();
  EXPECT_EQ(AskedText(At(provider_, "/v1/chat/completions")[0]), "Please send me report.");
  EXPECT_EQ(headless_bubble::WindowRect().left, 700);
  EXPECT_EQ(headless_bubble::GetButton(2006).title, "Copy");
  EXPECT_EQ(headless_bubble::GetButton(2007).title, "Copy");
  Click(2007);
  EXPECT_EQ(headless::LastOwnCopy(), std::optional<std::string>("请把报告发给我。"));
  EXPECT_EQ(headless_bubble::GetButton(2007).title, "Copied");
  EXPECT_EQ(headless_bubble::GetButton(2006).title, "Copy");
  EXPECT_TRUE(bubble::Visible()) << "the bubble stays";
  Click(2003);  // the bottom Copy button: the first row
  EXPECT_EQ(headless::LastOwnCopy(), std::optional<std::string>("Please send me the report."));
  EXPECT_EQ(out_->CountOut("已复制到剪贴板"), 2);

  // The program's own copies never trigger.
  TickAfter(Millis(600));
  EXPECT_NE(out_->Out().find("[dbg] 剪贴板变化但读取为空（非文本或自身写入）: count="),
            std::string::npos);
  EXPECT_EQ(out_->CountOut("剪贴板触发"), 1);

  // A text its source marks as not for clipboard monitors is never read.
  headless::SetClipboardTextWithFormat("Secret password here.",
                                       "ExcludeClipboardContentFromMonitorProcessing");
  TickAfter(Millis(600));
  headless::SetClipboardTextWithFormat("Another secret text.", "Clipboard Viewer Ignore");
  TickAfter(Millis(600));
  EXPECT_EQ(out_->CountOut("剪贴板触发"), 1);
  EXPECT_EQ(out_->Out().find("Secret"), std::string::npos);
  EXPECT_EQ(out_->Out().find("Another secret"), std::string::npos);
  EXPECT_EQ(out_->CountOut("[dbg] 剪贴板变化但读取为空"), 3);
  EXPECT_EQ(At(provider_, "/v1/chat/completions").size(), 1u);
}

// --- The Analyze tab ------------------------------------------------------------------

class AnalyzeTab : public EndToEnd {
 protected:
  // A typed result from the service, shown.
  void ShowResult(const std::string& typed, const std::string& en) {
    service_.Script("/v1/grammar/both", Reply::Json(200, BothJson(en, "中文")));
    headless_ax::FocusPlainEdit("");
    TypeText(typed);
    Settle();
    AwaitResult();
    ASSERT_EQ(BubbleEn(), en);
  }
};

TEST_F(AnalyzeTab, LoadingResultAndReuse) {
  StartWithService();
  ShowResult("I has a pen.", "I have a pen.");
  service_.Script("/v1/grammar/analyze", Reply::Json(200, R"({"text":"主谓一致：has → have。"})"));
  Click(5003);
  EXPECT_EQ(BubbleEn(), "加载中…");
  EXPECT_EQ(BubbleZh(), "");
  EXPECT_FALSE(Shown(2006)) << "no row buttons on the Analyze tab";
  EXPECT_FALSE(core().view().hideAt.has_value()) << "loading has no deadline";
  Click(5003);  // chosen again while loading: no second request
  EXPECT_EQ(BubbleEn(), "加载中…");
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "主谓一致：has → have。");
  EXPECT_TRUE(core().view().hideAt.has_value());
  auto analyses = At(service_, "/v1/grammar/analyze");
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_NE(analyses[0].body.find("I has a pen."), std::string::npos);
  // Back and forth: the stored analysis, no new request.
  Click(5001);
  EXPECT_EQ(BubbleEn(), "I have a pen.");
  EXPECT_TRUE(Shown(2006));
  Click(5003);
  EXPECT_EQ(BubbleEn(), "主谓一致：has → have。");
  EXPECT_EQ(At(service_, "/v1/grammar/analyze").size(), 1u);
}

TEST_F(AnalyzeTab, FailedAnalysisAndGiveUp) {
  StartWithService({{"bubble_show_ms", "3000"}});
  ShowResult("I has a pen.", "I have a pen.");
  service_.Script("/v1/grammar/analyze", Reply::Json(500, R"({"error":{"code":"X","message":"坏了"}})"));
  Click(5003);
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "加载失败，请重试");
  EXPECT_EQ(app::tabStateOf(core().view().cur, "analyze"), app::tabIdle);
  EXPECT_NE(out_->Logs().back().find("LLM: llm: 服务错误(500 X): 坏了"), std::string::npos);

  // A stalled analysis is given up after 15 s: the tab can ask again.
  Reply stall;
  stall.mode = Reply::Mode::Stall;
  service_.Script("/v1/grammar/analyze", stall);
  Click(5003);
  ASSERT_EQ(core().view().loadingTab, "analyze");
  TicksFor(Millis(15000));
  EXPECT_EQ(core().view().loadingTab, "analyze") << "not before more than 15 s";
  TickAfter(Millis(100));
  EXPECT_EQ(core().view().loadingTab, "");
  EXPECT_EQ(app::tabStateOf(core().view().cur, "analyze"), app::tabIdle);
  EXPECT_EQ(BubbleEn(), "加载中…") << "nothing is redrawn";
  ASSERT_TRUE(core().view().hideAt.has_value());
  EXPECT_EQ(*core().view().hideAt, clock_.Now() + Millis(3000));
}

TEST_F(AnalyzeTab, FullQueueAsksToRetry) {
  StartWithService();
  ShowResult("I has a pen.", "I have a pen.");
  // Fill the analysis queue behind a request that never answers.
  Reply stall;
  stall.mode = Reply::Mode::Stall;
  service_.SetDefault(stall);
  std::size_t before = service_.Requests().size();
  Click(5003);
  ASSERT_TRUE(service_.WaitForRequests(before + 1));
  for (int i = 0; i < 8; ++i) {
    app::llmAction filler;
    filler.text = filler.src = "filler";
    ASSERT_TRUE(core().actions().TrySend(filler));
  }
  Click(5001);
  Click(5003);  // the tab asks again (nothing watches the stalled one)
  EXPECT_EQ(BubbleEn(), "请求队列繁忙，请重试");
  EXPECT_EQ(app::tabStateOf(core().view().cur, "analyze"), app::tabIdle);
  EXPECT_EQ(core().view().loadingTab, "");
}

// --- Errors -----------------------------------------------------------------------

TEST_F(EndToEnd, ServiceErrorsInTheBubble) {
  StartWithService();
  const struct {
    Reply reply;
    const char* text;
  } cases[] = {
      {Reply::Json(402, R"({"error":{"code":"BILL_001","message":"x"}})"), "余额不足，请到设置中友情捐献"},
      {Reply::Json(429, R"({"error":{"code":"RATE","message":"x"}})"), "调用太频繁，请稍后重试"},
      {Reply::Json(500, R"({"error":{"code":"E","message":"x"}})"), "加载失败，请重试"},
      {Reply::Json(401, R"({"error":{"code":"AUTH_003","message":"x"}})"), "登录已过期，请重新登录"},
  };
  const char* sentences[] = {"I has one.", "I has two.", "I has three.", "I has four."};
  headless_ax::FocusPlainEdit("");
  for (int i = 0; i < 4; ++i) {
    service_.Script("/v1/grammar/both", cases[i].reply);
    TypeText(std::string(i ? " " : "") + sentences[i]);
    Settle();
    AwaitResult();
    EXPECT_EQ(BubbleEn(), cases[i].text);
    EXPECT_EQ(BubbleZh(), "");
    EXPECT_FALSE(Shown(2006)) << "no row buttons for an error";
    EXPECT_TRUE(Shown(5003)) << "English input offers the Analyze tab";
    EXPECT_EQ(out_->Logs().back().rfind("LLM: llm: ", 0), 0u) << out_->Logs().back();
    // The error stays on the Correct tab after a look at Analyze.
    service_.Script("/v1/grammar/analyze", Reply::Json(200, R"({"text":"分析"})"));
    Click(5003);
    AwaitResult();
    Click(5001);
    EXPECT_EQ(BubbleEn(), cases[i].text);
    EXPECT_FALSE(Shown(2006));
  }
  EXPECT_FALSE(settings::IsShown());
}

TEST_F(EndToEnd, UsedUpTrialOpensTheSettingsOnTheModelTab) {
  StartWithService();
  service_.Script("/v1/grammar/both",
                  Reply::Json(403, R"({"error":{"code":"TRIAL_001","message":"用完"}})"));
  headless_ax::FocusPlainEdit("");
  TypeText("I has a pen.");
  Settle();
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "试用次数已用完，请登录后继续使用");
  EXPECT_TRUE(settings::IsShown());
  EXPECT_EQ(headless_settings::CurrentTab(), 1) << "on its language-model tab";
  EXPECT_NE(out_->Out().find("试用次数已用完，自动打开设置窗口登录…\n"), std::string::npos);
}

// --- Start-up token task -----------------------------------------------------------------

TEST_F(EndToEnd, StoredLoginStartsTheTokenTask) {
  StartWithService();
  ASSERT_TRUE(service_.WaitForRequests(1));
  EXPECT_EQ(service_.Requests()[0].target, "/v1/auth/refresh");
  EXPECT_NE(service_.Requests()[0].body.find("rt0"), std::string::npos);
  for (int i = 0; i < 500 && out_->CountOut("内置 LLM 已自动登录") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(out_->CountOut("内置 LLM 已自动登录\n"), 1);
  EXPECT_EQ(out_->Out().find("未登录内置 LLM"), std::string::npos);
}

TEST_F(EndToEnd, FailedTokenTaskIsLogged) {
  service_.Script("/v1/auth/refresh", Reply::Json(401, R"({"error":{"code":"AUTH_004"}})"));
  StartWithStoredLogin(ServiceURL(), "rt0");
  ASSERT_EQ(out_->Logs().size(), 1u);
  EXPECT_EQ(out_->Logs()[0], "内置 LLM 自动登录: llm: 登录已过期");
}

// --- Times too long for the clock ------------------------------------------------------

// Any 64-bit count of milliseconds may be configured; one that the clock
// cannot hold means "never", without overflowing anywhere (this build traps
// signed overflow).
TEST_F(SettingsWindow, HugeBubbleTimeKeepsTheBubbleUntilAKey) {
  StartWithProvider();
  OpenByHotkey();
  Press("basicTabButton");
  SetField("bubbleTimeField", "1e10");
  Press("saveButton");
  ASSERT_EQ(core().cfg()->BubbleShowMS, 10'000'000'000'000);
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  headless_ax::FocusPlainEdit("");
  TypeSentence("One is here.");
  ASSERT_TRUE(bubble::Visible());
  EXPECT_FALSE(core().view().hideAt.has_value()) << "no deadline";
  clock_.Advance(std::chrono::hours(24 * 365));
  TicksFor(Millis(1000));
  EXPECT_TRUE(bubble::Visible());
  EXPECT_FALSE(bubble::Fading);
  headless::KeyEvent();
  TickAfter(Millis(100));
  EXPECT_TRUE(bubble::Fading) << "a key still moves it";
}

TEST_F(SettingsWindow, HugeSelectionWaitNeverFires) {
  StartWithProvider({{"typed_check", "false"}});
  OpenByHotkey();
  Press("basicTabButton");
  SetField("popupWaitField", "1e10");
  Press("saveButton");
  ASSERT_EQ(core().cfg()->SelectDebounceMS, 10'000'000'000'000);
  headless_ax::FocusPlainEdit("See the quick brown fox. Done");
  headless::MouseEvent(0x0201);
  headless_ax::Select(4, 24);
  TicksFor(Millis(1000));
  ASSERT_NE(out_->Out().find("[dbg] 选中捕获"), std::string::npos);
  clock_.Advance(std::chrono::hours(24 * 365));
  TicksFor(Millis(1000));
  EXPECT_EQ(out_->Out().find("选中触发"), std::string::npos);
  EXPECT_EQ(out_->Out().find("选中判定"), std::string::npos);
  EXPECT_EQ(core().corrections().Len(), 0u);
}

TEST_F(EndToEnd, HugeTypingPauseNeverSends) {
  StartWithProvider({{"debounce_ms", "10000000000000"}, {"poll_idle_ms", "9223372036854775807"}});
  headless_ax::FocusPlainEdit("");
  TypeText("This is a good idea.");
  TicksFor(Millis(2000));
  clock_.Advance(std::chrono::hours(24 * 365));
  TicksFor(Millis(1000));
  EXPECT_EQ(core().corrections().Len(), 0u);
  EXPECT_TRUE(provider_.Requests().empty());
}

// --- Secrets in error texts -------------------------------------------------------------

TEST_F(EndToEnd, ProviderErrorEchoingTheKeyIsMasked) {
  StartWithProvider({{"api_key", Quoted("sk-live-QwErTyUiOp")}});
  provider_.Script("/v1/chat/completions",
                   Reply::Json(401, R"({"error":{"message":"Incorrect API key provided: sk-live-QwErTyUiOp."}})"));
  headless_ax::FocusPlainEdit("");
  TypeText("This is a good idea.");
  Settle();
  AwaitResult();
  ASSERT_EQ(BubbleEn(), "加载失败，请重试");
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 服务错误: Incorrect API key provided: sk-….");
  EXPECT_EQ(SecretRun(out_->LogText(), "live-QwErTyUiOp"), "") << out_->LogText();
}

TEST_F(EndToEnd, ServiceErrorEchoingTheTokensIsMasked) {
  service_.Script("/v1/auth/refresh",
                  Reply::Json(200, R"({"access_token":"at-LONG-0123456789","refresh_token":"rt-LONG-9876543210"})"));
  service_.Script("/v1/grammar/both",
                  Reply::Json(500, R"({"error":{"code":"E","message":"bad at-LONG-0123456789 / rt-LONG-9876543210"}})"));
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(ServiceURL())},
                                {"corvex_refresh_token", Quoted("rt-OLD-ZxCvZxCvZx")}}));
  ASSERT_EQ(Start(), std::nullopt);
  ASSERT_TRUE(service_.WaitForRequests(1));  // the start-up token task
  for (int i = 0; i < 500 && out_->CountOut("内置 LLM 已自动登录") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  headless_ax::FocusPlainEdit("");
  TypeText("This is a good idea.");
  Settle();
  AwaitResult();
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 服务错误(500 E): bad at-… / rt-…");
  EXPECT_EQ(out_->LogText().find("LONG"), std::string::npos);
}

TEST_F(EndToEnd, TokenAnswerCutShortQuotesNoToken) {
  service_.Script("/v1/auth/refresh",
                  Reply::Json(200, R"({"access_token":"at-CUT-QwErTyUiOp","refresh_token":"rt-CUT-QwEr)"));
  StartWithStoredLogin(ServiceURL(), "rt-OLD-ZxCvZxCvZx");
  ASSERT_EQ(out_->Logs().size(), 1u);
  EXPECT_EQ(out_->Logs()[0], "内置 LLM 自动登录: json: syntax error at byte 65 (line 1, column 65)");
  EXPECT_EQ(out_->LogText().find("CUT"), std::string::npos) << out_->LogText();
  EXPECT_EQ(SecretRun(out_->LogText(), "OLD-ZxCvZxCvZx"), "") << out_->LogText();
}

// --- The settings window ------------------------------------------------------------

TEST_F(SettingsWindow, SaveAppliesSavesAndTheNewClientServesTheNextRequest) {
  FakeServer other;
  StartWithProvider();
  headless_ax::FocusPlainEdit("");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  TypeSentence("One is here.");
  OpenByHotkey();
  EXPECT_EQ(out_->CountOut("打开设置窗口…"), 1);
  SetField("baseURLField", other.BaseURL() + "/v1");
  SetField("apiKeyField", "sk-other");
  Press("basicTabButton");
  ASSERT_TRUE(headless::Click(C("typedCheckbox")));  // typing detection off
  ASSERT_TRUE(headless::Click(C("typedCheckbox")));  // and on again
  SetField("bubbleTimeField", "4");
  Press("saveButton");
  EXPECT_FALSE(settings::IsShown());
  EXPECT_NE(out_->Out().find("配置已保存并热生效: " + S(box_->ConfigFile()) + "\n"),
            std::string::npos)
      << out_->Out();
  EXPECT_EQ(core().cfg()->BubbleShowMS, 4000);
  std::string file = box_->ReadConfig();
  EXPECT_NE(file.find("\"api_key\": \"sk-other\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"bubble_show_ms\": 4000"), std::string::npos);

  other.Script("/v1/chat/completions", ChatAnswer(BothJson("Two is here.", "二")));
  TypeSentence(" Two is here.");
  EXPECT_EQ(BubbleEn(), "Two is here.");
  ASSERT_EQ(At(other, "/v1/chat/completions").size(), 1u);
  EXPECT_EQ(At(other, "/v1/chat/completions")[0].Header("Authorization"), "Bearer sk-other");
  EXPECT_EQ(At(provider_, "/v1/chat/completions").size(), 1u);
  EXPECT_EQ(*core().view().hideAt, clock_.Now() + Millis(4000)) << "the new time acts at once";
}

TEST_F(SettingsWindow, FailedSaveKeepsTheClientAndTheAppliedValues) {
  FakeServer other;
  StartWithProvider();
  OpenByHotkey();
  SetField("baseURLField", other.BaseURL() + "/v1");
  Press("basicTabButton");
  SetField("bubbleTimeField", "2");
  const std::string before = box_->ReadConfig();
  config::internal::SetWriteFaultForTesting(0);
  Press("saveButton");
  config::internal::SetWriteFaultForTesting(-1);
  EXPECT_FALSE(settings::IsShown()) << "the window closes anyway";
  ASSERT_FALSE(out_->Logs().empty());
  EXPECT_EQ(out_->Logs().back().rfind("保存失败: ", 0), 0u) << out_->Logs().back();
  EXPECT_EQ(out_->Out().find("配置已保存并热生效"), std::string::npos);
  EXPECT_EQ(box_->ReadConfig(), before);
  EXPECT_EQ(core().cfg()->BubbleShowMS, 2000) << "applied values stay in memory";
  EXPECT_EQ(core().cfg()->BaseURL, other.BaseURL() + "/v1");

  headless_ax::FocusPlainEdit("");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  TypeSentence("One is here.");
  EXPECT_EQ(At(provider_, "/v1/chat/completions").size(), 1u) << "the client was not rebuilt";
  EXPECT_TRUE(other.Requests().empty());
}

// The service client takes its address from the record at every call. A
// failed save that leaves another provider in the record must not leave that
// client current: its tokens would go to the other provider's address.
TEST_F(SettingsWindow, FailedSaveNeverLeavesTheServiceClientOnAnotherProvider) {
  StartWithService();
  ASSERT_NE(std::dynamic_pointer_cast<llm::GrammarClient>(core().completer().Load()), nullptr);
  OpenByHotkey();
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 1));  // DeepSeek
  TickAfter(Millis(100));
  SetField("apiKeyField", "sk-other");
  config::internal::SetWriteFaultForTesting(0);
  Press("saveButton");
  config::internal::SetWriteFaultForTesting(-1);
  // The start-up token task may log its own line at any moment: look for the
  // save's line among all of them.
  const auto logs = out_->Logs();
  ASSERT_TRUE(std::any_of(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.rfind("保存失败: ", 0) == 0; }));
  ASSERT_EQ(core().cfg()->BaseURL, std::string(config::kDeepSeekBaseURL));
  EXPECT_EQ(std::dynamic_pointer_cast<llm::GrammarClient>(core().completer().Load()), nullptr)
      << "the service client would post its tokens to the provider's address";
  EXPECT_EQ(out_->Out().find("配置已保存并热生效"), std::string::npos);
}

// A key taken from DEEPSEEK_API_KEY serves the requests but never reaches
// the file: a Save that leaves the key field alone writes the file's empty
// key. A key the user types is saved.
TEST_F(SettingsWindow, EnvironmentKeyStaysOutOfTheFile) {
  ScopedEnv key("DEEPSEEK_API_KEY", "sk-ENV-0123456789");
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(provider_.BaseURL() + "/v1")},
                                {"model", Quoted("test-model")}}));
  ASSERT_EQ(Start(), std::nullopt);
  ASSERT_FALSE(settings::IsShown()) << "the environment's key counts as a key";
  OpenByHotkey();
  Press("saveButton");
  ASSERT_NE(out_->Out().find("配置已保存并热生效"), std::string::npos);
  std::string file = box_->ReadConfig();
  EXPECT_NE(file.find("\"api_key\": \"\","), std::string::npos) << file;
  EXPECT_EQ(file.find("ENV-0123"), std::string::npos) << file;

  headless_ax::FocusPlainEdit("");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  TypeSentence("One is here.");
  ASSERT_EQ(At(provider_, "/v1/chat/completions").size(), 1u);
  EXPECT_EQ(At(provider_, "/v1/chat/completions")[0].Header("Authorization"), "Bearer sk-ENV-0123456789");

  OpenByHotkey();
  SetField("apiKeyField", "sk-TYPED-0123456789");
  Press("saveButton");
  file = box_->ReadConfig();
  EXPECT_NE(file.find("\"api_key\": \"sk-TYPED-0123456789\","), std::string::npos) << file;
}

// A configured proxy is used in every form it may be written in, for the
// chat and the grammar requests alike; one the client cannot use fails the
// request and says so. Nothing goes to the provider directly.
TEST_F(SettingsWindow, ConfiguredProxyIsNeverBypassed) {
  const std::string tinyproxy = provider_.StartProxy();  // "http://127.0.0.2:PORT"
  FakeServer proxyHost;  // plays a proxy on 127.0.0.1, recording what it is sent
  const std::string chatURL = provider_.BaseURL() + "/v1/chat/completions";
  StartWithProvider({{"proxy_url", Quoted(tinyproxy.substr(7))}});  // "127.0.0.2:PORT"
  headless_ax::FocusPlainEdit("");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("I have one.", "一")));
  TypeSentence("I has one.");
  EXPECT_EQ(BubbleEn(), "I have one.");
  auto asked = At(provider_, "/v1/chat/completions");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].Header("Via").find("tinyproxy"), std::string::npos) << "through the proxy";

  OpenByHotkey();
  SetField("proxyField", "localhost:" + std::to_string(proxyHost.Port()));
  Press("saveButton");
  proxyHost.SetDefault(ChatAnswer(BothJson("I have two.", "二")));
  TypeSentence(" I has two.");
  EXPECT_EQ(BubbleEn(), "I have two.");
  ASSERT_EQ(proxyHost.Requests().size(), 1u);
  EXPECT_EQ(proxyHost.Requests()[0].target, chatURL) << "a proxy's request line";

  // A text that names no usable proxy fails each request with an error of
  // its own. An address without a host name is refused by the program
  // itself, before the transport could quote it, password and all.
  const struct {
    const char* proxy;
    const char* sentence;
    const char* reason;
  } refused[] = {
      {"http://127.0.0.1:80x", " I has three.", "invalid URL: invalid port after host"},
      {"al:pw@:7890", " I has four.", "no host name"},
      {"al:pw@proxy.lan:8080:", " I has five.", "colon in host name"},
      {"al:pw@[a:b]:3128", " I has six.", "host in brackets is not an IPv6 address"},
      {"al:pw@proxy.invalid%3A8080", " I has seven.", "escape in host name"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.proxy);
    OpenByHotkey();
    SetField("proxyField", r.proxy);
    Press("saveButton");
    TypeSentence(r.sentence);
    EXPECT_EQ(BubbleEn(), "加载失败，请重试");
    EXPECT_EQ(out_->Logs().back(), "LLM: llm: 请求失败: Post \"" + chatURL +
                                       "\": invalid proxy address in proxy_url: " + r.reason);
    EXPECT_EQ(provider_.Requests().size(), 1u) << "nothing went to the provider directly";
    EXPECT_EQ(proxyHost.Requests().size(), 1u);
  }
  EXPECT_EQ(out_->LogText().find("pw"), std::string::npos) << out_->LogText();
}

// A custom base URL to a server that refuses the members that turn
// reasoning off (here Ollama's answer to "minimal"): the first sentence is
// answered after one resend without them, the log names the host once, and
// later requests go without them until a save builds a new client.
TEST_F(SettingsWindow, ProviderThatRefusesTheReasoningMembersAnswers) {
  const std::string path = "/v1/chat/completions";
  const Reply refused = Reply::Json(
      400, R"j({"error":{"message":"invalid reasoning value: 'minimal' (must be \"high\", \"medium\", \"low\", or \"none\")","type":"invalid_request_error","param":null,"code":null}})j");
  auto withMembers = [](const testsupport::RecordedRequest& r) {
    return r.body.find("\"thinking\"") != std::string::npos && r.body.find("\"reasoning_effort\"") != std::string::npos;
  };
  auto withoutMembers = [](const testsupport::RecordedRequest& r) {
    return r.body.find("\"thinking\"") == std::string::npos && r.body.find("\"reasoning_effort\"") == std::string::npos;
  };
  StartWithProvider();
  headless_ax::FocusPlainEdit("");
  provider_.Script(path, refused);
  provider_.Script(path, ChatAnswer(BothJson("I have one.", "一")));
  TypeSentence("I has one.");
  EXPECT_EQ(BubbleEn(), "I have one.");
  auto asked = At(provider_, path);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(withMembers(asked[0]));
  EXPECT_TRUE(withoutMembers(asked[1]));
  EXPECT_EQ(out_->Logs(), std::vector<std::string>{"llm: \"" + provider_.BaseURL().substr(7) +
                                                   "\" 拒绝了关闭推理的参数，此后的请求不再携带"});

  provider_.Script(path, ChatAnswer(BothJson("I have two.", "二")));
  TypeSentence(" I has two.");
  EXPECT_EQ(BubbleEn(), "I have two.");
  asked = At(provider_, path);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(withoutMembers(asked[2]));
  EXPECT_EQ(out_->Logs().size(), 1u);

  // A save builds a new client, which starts with the members again; a
  // server that answers 400 to every body fails the sentence with its
  // second answer, after two requests.
  OpenByHotkey();
  Press("saveButton");
  provider_.Script(path, Reply::Json(400, R"({"error":{"message":"first refusal"}})"));
  provider_.Script(path, Reply::Json(400, R"({"error":{"message":"second refusal"}})"));
  TypeSentence(" I has three.");
  EXPECT_EQ(BubbleEn(), "加载失败，请重试");
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 服务错误: second refusal");
  asked = At(provider_, path);
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_TRUE(withMembers(asked[3]));
  EXPECT_TRUE(withoutMembers(asked[4]));
}

// The grammar requests take the configured proxy; the account calls (here
// the start-up token refresh) follow the environment, which names none.
TEST_F(EndToEnd, GrammarRequestsTakeTheConfiguredProxy) {
  FakeServer proxyHost;
  proxyHost.SetDefault(Reply::Json(200, BothJson("I am here.", "我在这里。")));
  StartWithService({{"proxy_url", Quoted("localhost:" + std::to_string(proxyHost.Port()))}});
  headless_ax::FocusPlainEdit("");
  TypeText("I is here.");
  Settle();
  AwaitResult();
  EXPECT_EQ(BubbleEn(), "I am here.");
  ASSERT_EQ(proxyHost.Requests().size(), 1u);
  EXPECT_EQ(proxyHost.Requests()[0].target, service_.BaseURL() + "/v1/grammar/both");
  EXPECT_EQ(proxyHost.Requests()[0].Header("Authorization"), "Bearer at1");
  EXPECT_EQ(At(service_, "/v1/grammar/both").size(), 0u) << "nothing went to the service directly";
  EXPECT_EQ(At(service_, "/v1/auth/refresh").size(), 1u) << "the token refresh went directly";
}

// A balance that no query reported in this run is shown as unknown, never as
// a number: after a restart with a stored login, and after a login whose
// balance query failed.
TEST_F(SettingsWindow, BalanceNotReportedInThisRunIsUnknown) {
  StartWithService();
  OpenByHotkey();
  ASSERT_TRUE(settings::LoggedIn());
  EXPECT_EQ(headless::Text(C("balanceLabel")), "余额 未知");

  service_.Script("/v1/auth/logout", Reply::Json(204, ""));
  Press("loginButton");  // reads "退出登录"
  ASSERT_FALSE(settings::LoggedIn());
  service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at5","refresh_token":"rt5"})"));
  service_.Script("/v1/billing/balance", Reply::Json(503, "{}"));
  SetField("passwordField", "secret");
  Press("loginButton");
  AwaitLogin();
  ASSERT_TRUE(settings::LoggedIn());
  EXPECT_EQ(headless::Text(C("balanceLabel")), "余额 未知");
  EXPECT_EQ(At(service_, "/v1/billing/balance").size(), 1u);

  // A balance answer without a number reports no balance.
  for (const char* answer : {"{}", R"({"available":null})"}) {
    SCOPED_TRACE(answer);
    service_.Script("/v1/auth/logout", Reply::Json(204, ""));
    Press("loginButton");
    service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at7","refresh_token":"rt7"})"));
    service_.Script("/v1/billing/balance", Reply::Json(200, answer));
    SetField("passwordField", "secret");
    Press("loginButton");
    AwaitLogin();
    ASSERT_TRUE(settings::LoggedIn());
    EXPECT_EQ(headless::Text(C("balanceLabel")), "余额 未知");
  }

  service_.Script("/v1/auth/logout", Reply::Json(204, ""));
  Press("loginButton");
  service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at6","refresh_token":"rt6"})"));
  service_.Script("/v1/billing/balance", Reply::Json(200, R"({"available":4321})"));
  SetField("passwordField", "secret");
  Press("loginButton");
  AwaitLogin();
  EXPECT_EQ(headless::Text(C("balanceLabel")), "余额 43.21 元");
}

TEST_F(SettingsWindow, CancelAndProviderChoice) {
  StartWithProvider();
  OpenByHotkey();
  SetField("apiKeyField", "sk-unsaved");
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 1));  // DeepSeek
  TickAfter(Millis(100));
  EXPECT_EQ(headless::Text(C("baseURLField")), std::string(config::kDeepSeekBaseURL))
      << "the window follows the provider";
  Press("cancelButton");
  EXPECT_FALSE(settings::IsShown());
  EXPECT_EQ(core().cfg()->APIKey, "sk-test");
  EXPECT_EQ(core().cfg()->BaseURL, provider_.BaseURL() + "/v1");
  // Opened again: filled from the record.
  OpenByHotkey();
  EXPECT_EQ(headless::Text(C("baseURLField")), provider_.BaseURL() + "/v1");
}

TEST_F(SettingsWindow, LoginAndLogoutAgainstTheService) {
  // The service with a stored refresh token but no e-mail: the service
  // client, the window logged out.
  service_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at0"})"));
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(ServiceURL())},
                                {"corvex_refresh_token", Quoted("rt0")}}));
  ASSERT_EQ(Start(), std::nullopt);
  ASSERT_TRUE(service_.WaitForRequests(1));  // the start-up token task
  OpenByHotkey();
  ASSERT_TRUE(headless::Click(C("llmTabButton")));
  TickAfter(Millis(100));
  ASSERT_FALSE(settings::LoggedIn());

  // Empty password: a hint, no request.
  SetField("emailField", "me@example.com");
  Press("loginButton");
  EXPECT_EQ(Hint(), "请输入邮箱和密码");

  // A refused login: the service's message in the hint.
  service_.Script("/v1/auth/login",
                  Reply::Json(401, R"({"error":{"code":"AUTH_001","message":"邮箱或密码错误"}})"));
  SetField("passwordField", "wrong");
  Press("loginButton");
  EXPECT_EQ(Hint(), "登录中…");
  AwaitLogin();
  EXPECT_EQ(Hint(), "邮箱或密码错误");
  EXPECT_EQ(out_->Logs().back(), "内置 LLM 登录: llm: 登录失败(AUTH_001): 邮箱或密码错误");
  EXPECT_FALSE(settings::LoggedIn());

  // A login: stored, saved, a new client, the balance shown.
  service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at1","refresh_token":"rt1"})"));
  service_.Script("/v1/billing/balance", Reply::Json(200, R"({"available":1234})"));
  SetField("passwordField", "secret");
  std::shared_ptr<llm::Completer> before = core().completer().Load();
  Press("loginButton");
  AwaitLogin();
  EXPECT_EQ(Hint(), "登录成功");
  EXPECT_TRUE(settings::LoggedIn());
  EXPECT_EQ(headless_settings::BalanceCents(), 1234);
  EXPECT_NE(out_->Out().find("内置 LLM 登录成功: me@example.com\n"), std::string::npos);
  EXPECT_NE(core().completer().Load(), before);
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "rt1");
  std::string file = box_->ReadConfig();
  EXPECT_NE(file.find("\"corvex_email\": \"me@example.com\""), std::string::npos);
  EXPECT_NE(file.find("\"corvex_refresh_token\": \"rt1\""), std::string::npos);
  EXPECT_EQ(file.find("at1"), std::string::npos) << "the access token is never stored";
  auto logins = At(service_, "/v1/auth/login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_NE(logins[1].body.find("\"password\":\"secret\""), std::string::npos);
  EXPECT_NE(logins[1].body.find(core().cfg()->CorvexDeviceID), std::string::npos);
  EXPECT_FALSE(core().cfg()->CorvexDeviceID.empty());

  // A request gives the new client its access token; then the logout.
  service_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at2","refresh_token":"rt2"})"));
  service_.Script("/v1/grammar/both", Reply::Json(200, BothJson("I am here.", "我在这里。")));
  service_.Script("/v1/auth/logout", Reply::Json(204, ""));
  headless_ax::FocusPlainEdit("");
  TypeSentence("I is here.");
  ASSERT_EQ(BubbleEn(), "I am here.");
  OpenByHotkey();
  std::size_t sent = service_.Requests().size();
  Press("loginButton");  // reads "退出登录"
  EXPECT_EQ(Hint(), "已退出登录");
  EXPECT_FALSE(settings::LoggedIn());
  EXPECT_NE(out_->Out().find("已退出内置 LLM 登录\n"), std::string::npos);
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "");
  EXPECT_EQ(core().cfg()->CorvexEmail, "");
  EXPECT_FALSE(core().cfg()->CorvexDeviceID.empty());
  ASSERT_TRUE(service_.WaitForRequests(sent + 1));
  auto logout = At(service_, "/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].Header("Authorization"), "Bearer at2");
}

// A service login belongs to the service's address. Whatever the record holds
// beside a custom base URL, that address gets chat requests with the typed
// key and nothing else: no token, no password, no refresh.
class ServiceLoginStaysAtTheService : public SettingsWindow {
 protected:
  // Everything that reached the custom host is a chat request with this key,
  // and no service secret appears in it.
  void ExpectOnlyChatAt(FakeServer& host, const std::string& key) {
    for (const auto& r : host.Requests()) {
      EXPECT_EQ(r.target, "/v1/chat/completions") << r.target;
      EXPECT_EQ(r.Header("Authorization"), "Bearer " + key);
      for (const char* secret : {"rt0", "rt1", "at1", "login-access-7", "login-refresh-7", "pw-secret-9"}) {
        EXPECT_EQ(r.body.find(secret), std::string::npos) << secret << " in " << r.body;
      }
    }
  }
  void LogIn() {
    ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 0));  // the service, not saved
    TickAfter(Millis(100));
    SetField("emailField", "me@example.com");
    SetField("passwordField", "pw-secret-9");
    service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"login-access-7","refresh_token":"login-refresh-7"})"));
    service_.Script("/v1/billing/balance", Reply::Json(200, R"({"available":100})"));
    Press("loginButton");
    AwaitLogin();
    ASSERT_EQ(Hint(), "登录成功");
  }
};

TEST_F(ServiceLoginStaysAtTheService, LoggedInUserSavesACustomProvider) {
  FakeServer custom;
  custom.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  StartWithService();
  ASSERT_EQ(core().cfg()->CorvexRefreshToken, "rt1");
  OpenByHotkey();
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), settings::customIdx()));
  TickAfter(Millis(100));
  SetField("baseURLField", custom.BaseURL() + "/v1");
  SetField("apiKeyField", "sk-custom");
  Press("saveButton");
  ASSERT_NE(std::dynamic_pointer_cast<llm::Client>(core().completer().Load()), nullptr);
  headless_ax::FocusPlainEdit("");
  TypeSentence("One is here.");
  EXPECT_EQ(BubbleEn(), "One is here.");
  ASSERT_EQ(At(custom, "/v1/chat/completions").size(), 1u);
  ExpectOnlyChatAt(custom, "sk-custom");
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "rt1") << "the login stays for the service";

  // The service chosen again and saved: the stored login serves at the service.
  service_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at2","refresh_token":"rt2"})"));
  service_.Script("/v1/grammar/both", Reply::Json(200, BothJson("Two is here.", "二")));
  OpenByHotkey();
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 0));
  TickAfter(Millis(100));
  Press("saveButton");
  EXPECT_EQ(core().cfg()->BaseURL, ServiceURL());
  TypeSentence(" Two is here.");
  EXPECT_EQ(BubbleEn(), "Two is here.");
  auto both = At(service_, "/v1/grammar/both");
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].Header("Authorization"), "Bearer at2");
  EXPECT_NE(At(service_, "/v1/auth/refresh").back().body.find("rt1"), std::string::npos);
  EXPECT_EQ(At(custom, "/v1/chat/completions").size(), 1u);
}

TEST_F(ServiceLoginStaysAtTheService, LoginWhileACustomProviderIsSaved) {
  ServiceURL();
  StartWithProvider();
  OpenByHotkey();
  LogIn();
  auto logins = At(service_, "/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u) << "the password went to the service";
  EXPECT_NE(logins[0].body.find("\"password\":\"pw-secret-9\""), std::string::npos);
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "login-refresh-7");
  EXPECT_EQ(core().cfg()->BaseURL, provider_.BaseURL() + "/v1") << "the login saves no provider";
  ASSERT_NE(std::dynamic_pointer_cast<llm::Client>(core().completer().Load()), nullptr);
  Press("cancelButton");

  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  headless_ax::FocusPlainEdit("");
  TypeSentence("One is here.");
  EXPECT_EQ(BubbleEn(), "One is here.");
  ASSERT_EQ(At(provider_, "/v1/chat/completions").size(), 1u);
  ExpectOnlyChatAt(provider_, "sk-test");
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "login-refresh-7");
}

TEST_F(ServiceLoginStaysAtTheService, CustomAddressWithAStoredToken) {
  ServiceURL();
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(provider_.BaseURL() + "/v1")},
                                {"api_key", Quoted("sk-test")},
                                {"corvex_refresh_token", Quoted("rt0")}}));
  ASSERT_EQ(Start(), std::nullopt);
  ASSERT_NE(std::dynamic_pointer_cast<llm::Client>(core().completer().Load()), nullptr);
  OpenByHotkey();
  EXPECT_EQ(headless::Selection(C("providerPopup")), settings::customIdx());
  LogIn();
  EXPECT_EQ(At(service_, "/v1/auth/login").size(), 1u);
  Press("cancelButton");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("One is here.", "一")));
  headless_ax::FocusPlainEdit("");
  TypeSentence("One is here.");
  ASSERT_EQ(At(provider_, "/v1/chat/completions").size(), 1u);
  ExpectOnlyChatAt(provider_, "sk-test");
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "login-refresh-7");
}

TEST_F(SettingsWindow, LoginErrorEchoingThePasswordIsMasked) {
  ServiceURL();
  StartWithProvider();
  service_.Script("/v1/auth/login",
                  Reply::Json(401, R"({"error":{"code":"AUTH_001","message":"wrong password pw-secret-9 for me@example.com"}})"));
  OpenByHotkey();
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 0));
  TickAfter(Millis(100));
  SetField("emailField", "me@example.com");
  SetField("passwordField", "pw-secret-9");
  Press("loginButton");
  AwaitLogin();
  EXPECT_EQ(Hint(), "wrong password pw-… for me@example.com");
  EXPECT_EQ(out_->Logs().back(), "内置 LLM 登录: llm: 登录失败(AUTH_001): wrong password pw-… for me@example.com");
  EXPECT_EQ(out_->LogText().find("secret-9"), std::string::npos);
}

TEST_F(SettingsWindow, LogoutWithTheChatClientOnlyClearsTheStoredLogin) {
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(std::string(config::kDeepSeekBaseURL))},
                                {"api_key", Quoted("sk")},
                                {"corvex_email", Quoted("me@example.com")},
                                {"corvex_refresh_token", Quoted("rt0")},
                                {"corvex_device_id", Quoted("dev")}}));
  ASSERT_EQ(Start(), std::nullopt);
  OpenByHotkey();
  ASSERT_TRUE(settings::LoggedIn());
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 0));  // the login block, not saved
  TickAfter(Millis(100));
  Press("loginButton");
  EXPECT_EQ(Hint(), "已退出登录");
  EXPECT_EQ(core().cfg()->CorvexRefreshToken, "");
  std::string file = box_->ReadConfig();
  EXPECT_NE(file.find("\"corvex_refresh_token\": \"\""), std::string::npos);
  EXPECT_NE(file.find("\"corvex_device_id\": \"dev\""), std::string::npos);
  EXPECT_NE(std::dynamic_pointer_cast<llm::Client>(core().completer().Load()), nullptr);
}

// --- The settings-only mode ---------------------------------------------------------------

TEST_F(SettingsWindow, SettingsOnlyModeFromStartToEnd) {
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "false"},
                                {"base_url", Quoted(std::string(config::kDeepSeekBaseURL))}}));
  headless::SetDialogAnswer(1001);
  int pass = 0;
  clock_.onWait = [&](FakeClock&) {
    ++pass;
    if (pass == 1) {
      SetField("apiKeyField", "sk-typed");
    } else if (pass == 2) {
      headless::Click(C("saveButton"));
    }
  };
  EXPECT_EQ(Start({"--config"}), 0);
  EXPECT_EQ(pass, 2);
  EXPECT_EQ(out_->Out(), "配置文件: " + S(box_->ConfigFile()) + "\n已保存: " +
                             S(box_->ConfigFile()) + "\n配置已更新，重新运行 nimbra 生效。\n");
  EXPECT_NE(box_->ReadConfig().find("\"api_key\": \"sk-typed\""), std::string::npos);
  EXPECT_FALSE(headless_bubble::WindowExists()) << "no bubble in this mode";
  EXPECT_FALSE(headless::HotkeyRegistered());
  EXPECT_TRUE(headless::TrayAdds().empty());
}

TEST_F(SettingsWindow, SettingsOnlyModeCancelAndFailedSave) {
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"}}));
  clock_.onWait = [&](FakeClock&) { headless::PressCloseBox(headless_settings::Window()); };
  EXPECT_EQ(Start({"-config"}), 0);
  EXPECT_EQ(out_->Out(), "配置文件: " + S(box_->ConfigFile()) + "\n");

  ResetLayers(&clock_);
  out_->Clear();
  clock_.onWait = [&](FakeClock&) { headless::Click(C("saveButton")); };
  config::internal::SetWriteFaultForTesting(0);
  EXPECT_EQ(Start({"-config"}), 0);
  config::internal::SetWriteFaultForTesting(-1);
  EXPECT_EQ(out_->Out(), "配置文件: " + S(box_->ConfigFile()) + "\n");
  ASSERT_EQ(out_->Logs().size(), 1u);
  EXPECT_EQ(out_->Logs()[0].rfind("保存失败: ", 0), 0u);
}

TEST_F(SettingsWindow, SettingsOnlyModeLogsInWithoutAClient) {
  service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at1","refresh_token":"rt1"})"));
  service_.Script("/v1/billing/balance", Reply::Json(500, "{}"));
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(ServiceURL())},
                                {"corvex_refresh_token", Quoted("old")}}));
  int pass = 0;
  clock_.onWait = [&](FakeClock&) {
    ++pass;
    if (pass == 1) {
      SetField("emailField", "me@example.com");
      SetField("passwordField", "secret");
      headless::Click(C("loginButton"));
    } else if (settings::LoggedIn()) {
      headless::Click(C("cancelButton"));
    } else {
      service_.WaitForRequests(2, std::chrono::milliseconds(50));
    }
  };
  EXPECT_EQ(Start({"--config"}), 0);
  EXPECT_EQ(headless_settings::BalanceCents(), std::nullopt) << "a failed balance call shows no number";
  EXPECT_EQ(headless::Text(C("balanceLabel")), "余额 未知");
  EXPECT_NE(out_->Out().find("内置 LLM 登录成功: me@example.com\n"), std::string::npos);
  EXPECT_NE(box_->ReadConfig().find("\"corvex_refresh_token\": \"rt1\""), std::string::npos);
  EXPECT_EQ(out_->Out().find("配置已更新"), std::string::npos);
}

}  // namespace
}  // namespace apptest
