// Start-up and the main loop's tick on the headless layers, with a clock the
// test moves. No network: the language-model client is never asked here.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/harness.h"
#include "app/runloop_headless.h"
#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "appkit/rules.h"
#include "ax/headless.h"
#include "bubble/headless.h"
#include "config/config_internal.h"
#include "config/hosts.h"
#include "langdet/langdet.h"
#include "settings/headless.h"
#include "settings/settings.h"

namespace apptest {
namespace {

using app::Millis;

// The built-in service's base URL. Configuring it with no login makes the core print the
// anonymous-trial hint and pick the grammar client.
const std::string kService(config::kCorvexBaseURL);

// A chat provider that refuses connections (nothing here must reach a real
// host), with a key, disclaimer accepted.
const std::string kNowhere = "http://127.0.0.1:9/v1";
// Builds the configuration from four defaults (disclaimer accepted, the refusing local URL, a key,
// a model) and then the extras in order. An extra whose key is already present replaces that value
// in place; any other key is appended. For example, {{"api_key", Quoted("")}} blanks the key but
// keeps its position, while {{"select_debounce_ms", "1500"}} is added after "model". If an extra
// key is given twice, the second one overwrites the first, because the first was already appended.
std::string ProviderConfig(std::vector<std::pair<std::string, std::string>> extra = {}) {
  std::vector<std::pair<std::string, std::string>> m = {
      {"disclaimer_accepted", "true"},
      {"base_url", Quoted(kNowhere)},
      {"api_key", Quoted("sk-test")},
      {"model", Quoted("deepseek-chat")},
  };
  // Matching is checked against every entry, so if m ever held a key twice, both copies would take
  // the new value.
  for (auto& e : extra) {
    bool replaced = false;
    for (auto& have : m) {
      if (have.first == e.first) {
        have.second = e.second;
        replaced = true;
      }
    }
    if (!replaced) m.push_back(e);
  }
  return ConfigJson(m);
}

// The plain fixture: each test writes its own configuration and then calls Start.
class Startup : public CoreTest {};

// Checks the whole standard output byte for byte, so any new, reordered or reworded start line
// fails this test.
TEST_F(Startup, StartLinesInOrder) {
  box_->WriteConfig(ProviderConfig({{"select_debounce_ms", "1500"},
                                    {"clipboard_monitor", "false"},
                                    {"typed_check", "true"},
                                    {"selection_check", "true"}}));
  // nullopt means the core started and is still running. A number would be the exit status of a
  // run that ended during start-up.
  ASSERT_EQ(Start(), std::nullopt);
  // The 1500 ms debounce is printed as 1.5 seconds, the config path is the sandbox's file, and the
  // three switches are echoed exactly as configured.
  const std::string expected =
      "按 Ctrl+Shift+, 打开设置窗口。\n"
      "nimbra 已启动：选中英文/中文（输入框/网页正文）并保持 1.5 "
      "秒自动纠正或翻译，输入英文短句（以 . ! ? 结尾）自动纠正。Ctrl+C 退出。\n"
      "配置文件: " + S(box_->ConfigFile()) + "\n"
      "功能开关：剪贴板监控=false，打字检测=true，选中检测=true\n";
  EXPECT_EQ(out_->Out(), expected);
  // A clean start writes no log entries.
  EXPECT_TRUE(out_->Logs().empty());
  EXPECT_TRUE(headless::HotkeyRegistered());
  EXPECT_EQ(headless::TrayAdds().size(), 1u);
  EXPECT_TRUE(headless::KeyboardHookInstalled());
  EXPECT_FALSE(settings::IsShown());
  EXPECT_FALSE(bubble::Visible());
  // The bubble window is created at start but left hidden.
  EXPECT_TRUE(headless_bubble::WindowExists()) << "the bubble is made hidden";
  EXPECT_TRUE(headless::Dialogs().empty());
  // A provider URL with a key selects the general chat client as the completer.
  EXPECT_NE(std::dynamic_pointer_cast<llm::Client>(core().completer().Load()), nullptr);
  // With nothing fading, the loop ticks every 100 ms.
  EXPECT_EQ(core().tickPeriod(), Millis(100));
}

// Each watcher that fails to install only adds a hint line; start-up still finishes and the core
// keeps running.
TEST_F(Startup, FailedWatchersOnlyPrintHints) {
  box_->WriteConfig(ProviderConfig({{"select_debounce_ms", "800"}, {"clipboard_monitor", "true"},
                                    {"typed_check", "false"}}));
  // Makes the global hot key, the tray icon and both input hooks fail.
  headless::SetHotkeyTaken(true);
  headless::SetTrayAddRefused(true);
  headless::SetHooksRefused(true, true);
  ASSERT_EQ(Start(), std::nullopt);
  const std::string out = out_->Out();
  // The usual hot-key hint line is left out when the hot key could not be registered.
  EXPECT_EQ(out.find("按 Ctrl+Shift+,"), std::string::npos);
  // The three hints appear together and in this order: hot key, tray, input monitor.
  EXPECT_NE(out.find("提示：全局快捷键注册失败，可用 --config 打开设置。\n"
                     "提示：状态栏图标创建失败，可用 Ctrl+Shift+, 打开设置。\n"
                     "提示：输入活动监控安装失败（按键/点击不会淡出气泡）。\n"),
            std::string::npos)
      << out;
  // 800 ms is printed as 0.8 seconds.
  EXPECT_NE(out.find("并保持 0.8 秒"), std::string::npos);
  EXPECT_NE(out.find("功能开关：剪贴板监控=true，打字检测=false，选中检测=true\n"),
            std::string::npos);
}

TEST_F(Startup, ServiceWithoutLoginPrintsTheAnonymousHint) {
  // The built-in service with no key and no login.
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"}, {"base_url", Quoted(kService)}}));
  ASSERT_EQ(Start(), std::nullopt);
  EXPECT_NE(out_->Out().find("未登录内置 LLM：可匿名试用 10 次，超出后请在设置中登录。\n"
                             "nimbra 已启动"),
            std::string::npos)
      << out_->Out();
  // With the built-in service, the missing key is neither reported nor does it open the settings.
  EXPECT_EQ(out_->Out().find("请先配置 API Key"), std::string::npos);
  EXPECT_FALSE(settings::IsShown());
  // The built-in service gets the grammar client, not the general chat client.
  EXPECT_NE(std::dynamic_pointer_cast<llm::GrammarClient>(core().completer().Load()), nullptr);
}

TEST_F(Startup, ProviderWithoutKeyOpensSettings) {
  // An empty key on a provider URL opens the settings window before the start line is printed.
  box_->WriteConfig(ProviderConfig({{"api_key", Quoted("")}}));
  ASSERT_EQ(Start(), std::nullopt);
  EXPECT_NE(out_->Out().find("请先配置 API Key，已自动打开设置窗口…\nnimbra 已启动"),
            std::string::npos)
      << out_->Out();
  EXPECT_EQ(out_->Out().find("未登录内置 LLM"), std::string::npos);
  EXPECT_TRUE(settings::IsShown());
}

TEST_F(Startup, UnloadableConfigurationEndsWithStatusOne) {
  // A fractional max_words fails the configuration load, even though the JSON itself is valid.
  box_->WriteConfig("{\"max_words\": 1.5}");
  // A failed load ends the run with status 1. It logs one entry, prints nothing, and creates no
  // dialog, bubble or settings window.
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(out_->Logs().size(), 1u);
  EXPECT_FALSE(out_->Logs()[0].empty());
  EXPECT_EQ(out_->Out(), "");
  EXPECT_TRUE(headless::Dialogs().empty());
  EXPECT_FALSE(headless_bubble::WindowExists());
  EXPECT_FALSE(settings::IsShown());
}

// A file that does not parse is logged by the kind of error and its place,
// never by its text: a key pasted with a line feed, a number too big for
// a double that runs on into a minus sign.
TEST_F(Startup, UnreadableKeyIsNotLogged) {
  // Each case holds the file text, the exact log entry expected, and a fragment of the file that
  // must not appear anywhere in the log.
  struct Case {
    std::string file;
    std::string log;
    std::string secret;
  };
  // The expected entries give only the error kind and its byte, line and column position.
  const Case cases[] = {
      {"{\n  \"api_key\": \"sk-live-01\n23456789\"\n}", "json: syntax error at byte 27 (line 2, column 25)",
       "sk-live"},
      {"{\"max_words\": 27182818284590452e999-}", "json: number out of range at byte 35 (line 1, column 35)",
       "2718281"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // Start runs again for every case, so the captured output from the previous case is cleared
    // first.
    out_->Clear();
    box_->WriteConfig(c.file);
    EXPECT_EQ(Start(), 1);
    ASSERT_EQ(out_->Logs().size(), 1u);
    EXPECT_EQ(out_->Logs()[0], c.log);
    // LogText is searched, not Logs, so that time stamps and the full written form are covered as
    // well.
    EXPECT_EQ(out_->LogText().find(c.secret), std::string::npos) << out_->LogText();
  }
}

// An unknown switch and the help switch both end before the UI layers are initialised, but only
// after the log has been opened.
TEST_F(Startup, BadSwitchAndHelpEndBeforeTheUiStarts) {
  box_->WriteConfig(ProviderConfig());
  // An unknown switch ends with status 2 and prints usage text on standard error.
  EXPECT_EQ(Start({"--bogus"}), 2);
  EXPECT_NE(out_->Err().find("仅打开设置窗口"), std::string::npos);
  EXPECT_EQ(headless::InitRuns(), 0);
  EXPECT_TRUE(out_->Redirected()) << "the log is opened first";
  out_->Clear();
  // Help ends with status 0 and also prints to standard error.
  EXPECT_EQ(Start({"-h"}), 0);
  EXPECT_NE(out_->Err().find("-config"), std::string::npos);
  EXPECT_EQ(headless::InitRuns(), 0);
}

// The disclaimer: any answer but the accept button ends the program, also
// in the settings-only mode.
TEST_F(Startup, RefusedDisclaimer) {
  // Each case pairs the answer the dialog returns with the command-line arguments. The last case
  // checks the settings-only mode.
  const struct {
    int answer;
    std::vector<std::string> args;
  } cases[] = {
      {1002, {}},  // the refuse button
      {headless::kDialogClosed, {}},
      {headless::kDialogFails, {}},
      {headless::kDialogClosed, {"--config"}},
  };
  // Resets the layers and the captured output per case, because Start runs several times inside
  // one test and the layer state would otherwise carry over.
  for (const auto& c : cases) {
    ResetLayers(&clock_);
    out_->Clear();
    const std::string file = ProviderConfig({{"disclaimer_accepted", "false"}});
    box_->WriteConfig(file);
    headless::SetDialogAnswer(c.answer);
    // Refusal is a normal end: status 0, not the failure status 1.
    EXPECT_EQ(Start(c.args), 0) << c.answer;
    EXPECT_EQ(out_->Out(), "未同意免责声明，程序退出。\n") << c.answer;
    EXPECT_FALSE(settings::IsShown());
    EXPECT_FALSE(headless_bubble::WindowExists());
    // A refused disclaimer never writes the configuration file.
    EXPECT_EQ(box_->ReadConfig(), file) << "nothing is saved";
  }
}

TEST_F(Startup, AcceptedDisclaimerIsSaved) {
  box_->WriteConfig(ProviderConfig({{"disclaimer_accepted", "false"}}));
  // This answer code is the accept button.
  headless::SetDialogAnswer(1001);  // the accept button
  ASSERT_EQ(Start(), std::nullopt);
  // Exactly one dialog is shown: the disclaimer.
  ASSERT_EQ(headless::Dialogs().size(), 1u);
  const headless::Dialog& d = headless::Dialogs()[0];
  EXPECT_EQ(d.title, "免责声明");
  EXPECT_EQ(d.message,
            "本软件免费提供，按“现状”提供，不附带任何明示或默示的担保。开发者不保证软件无错误或满足你的"
            "特定需求。在适用法律允许的最大范围内，开发者不对因使用本软件而产生的任何直接或间接损失承担"
            "责任，使用风险由你自行承担。");
  EXPECT_EQ(d.ok, "同意并继续");
  EXPECT_EQ(d.cancel, "退出");
  EXPECT_TRUE(core().cfg()->DisclaimerAccepted);
  // The acceptance is written back to the file, in the writer's "key": value form.
  EXPECT_NE(box_->ReadConfig().find("\"disclaimer_accepted\": true"), std::string::npos);
  EXPECT_NE(out_->Out().find("nimbra 已启动"), std::string::npos);
}

TEST_F(Startup, AcceptedDisclaimerWhoseSaveFailsIsLoggedAndTheRunGoesOn) {
  const std::string file = ProviderConfig({{"disclaimer_accepted", "false"}});
  box_->WriteConfig(file);
  headless::SetDialogAnswer(1001);
  // Makes configuration writes fail. Setting it to -1 right after Start, before any ASSERT can
  // return early, keeps the fault from leaking into later tests.
  config::internal::SetWriteFaultForTesting(0);
  std::optional<int> status = Start();
  config::internal::SetWriteFaultForTesting(-1);
  ASSERT_EQ(status, std::nullopt);
  ASSERT_EQ(out_->Logs().size(), 1u);
  // rfind(..., 0) == 0 is a prefix test. The entry starts with the save-failure text followed by
  // the error.
  EXPECT_EQ(out_->Logs()[0].rfind("保存免责声明同意状态失败: ", 0), 0u) << out_->Logs()[0];
  EXPECT_TRUE(core().cfg()->DisclaimerAccepted) << "true in memory for this run";
  // The file still says not accepted, so the disclaimer is asked again on the next start.
  EXPECT_EQ(box_->ReadConfig(), file) << "the next start asks again";
  EXPECT_NE(out_->Out().find("nimbra 已启动"), std::string::npos);
}

// --- The log file ----------------------------------------------------------------

TEST_F(Startup, LogFileUnderTheHomeFolder) {
  box_->WriteConfig(ProviderConfig());
  ASSERT_EQ(Start(), std::nullopt);
  // With a home folder, the log lives at home/Library/Logs/Nimbra.log.
  fs::path log = box_->home() / "Library" / "Logs" / "Nimbra.log";
  EXPECT_EQ(app::logFilePath(), S(log));
  EXPECT_TRUE(out_->Redirected());
  // Standard I/O is redirected into that same file.
  EXPECT_EQ(headless::RedirectedStdioPath(), S(log));
  // Reads the whole file to show that the start lines written through the capture also reach it.
  std::ifstream f(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("nimbra 已启动"), std::string::npos) << "the start lines are in the file";
}

TEST_F(Startup, LogFileWithoutHomeFolderIsInTheTemporaryFolder) {
  // Without a home variable, logFilePath falls back to the temporary folder and uses a lower-case
  // file name.
  box_->DropHome();
  std::string path = app::logFilePath();
  EXPECT_EQ(P(path).filename(), "nimbra.log");
  // Strips trailing separators, since temp_directory_path may end with one. At least one character
  // is kept, so a root such as "/" stays comparable.
  auto trimmed = [](std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
  };
  EXPECT_EQ(trimmed(S(P(path).parent_path())), trimmed(S(fs::temp_directory_path()))) << path;
  // Working out the path alone must not create the Library folder.
  EXPECT_FALSE(fs::exists(box_->home() / "Library")) << "nothing is created";
}

TEST_F(Startup, UnopenableLogChangesNothing) {
  // A folder sits where the log file should go, so opening the log fails.
  fs::create_directories(box_->home() / "Library" / "Logs" / "Nimbra.log");  // a folder
  box_->WriteConfig(ProviderConfig());
  ASSERT_EQ(Start(), std::nullopt);
  // When the log cannot be opened, no redirection happens at all, and start-up carries on as
  // normal.
  EXPECT_FALSE(out_->Redirected());
  EXPECT_EQ(headless::RedirectedStdioPath(), "");
  EXPECT_NE(out_->Out().find("nimbra 已启动"), std::string::npos) << "the run is normal";
}

// --- The loop -------------------------------------------------------------------

class Loop : public CoreTest {
 protected:
  // Starts with the provider configuration plus any extras, then clears the start lines so that
  // each loop test sees only what the loop itself prints.
  void StartWith(std::vector<std::pair<std::string, std::string>> extra = {}) {
    box_->WriteConfig(ProviderConfig(std::move(extra)));
    ASSERT_EQ(Start(), std::nullopt);
    out_->Clear();
  }
  // A correction result as the worker delivers it, handled by the loop.
  void Deliver(app::correction c) {
    // Puts the result on the queue that the worker would use, then has the loop take and handle
    // exactly one ready result.
    ASSERT_TRUE(core().correctionResults().TrySend(std::move(c)));
    ASSERT_TRUE(core().HandleReadyResult());
  }
  // Builds a result with a fixed app name and on-screen rectangle, so the bubble has somewhere to
  // appear.
  app::correction Result(const std::string& original, const std::string& corrected,
                         const std::string& chinese) {
    app::correction c;
    c.original = original;
    c.corrected = corrected;
    c.chinese = chinese;
    c.app = "Notes";
    c.rect = ax::Rect{300, 300, 200, 20};
    return c;
  }
};

// Exit, Settings, the hot key and bubble-close all arrive within one tick. Only exit acts, and the
// bubble is hidden as the last step of ending.
TEST_F(Loop, ExitWinsOverEveryOtherBit) {
  StartWith();
  Deliver(Result("I has a apple.", "I have an apple.", "我有一个苹果。"));
  ASSERT_TRUE(bubble::Visible());
  out_->Clear();
  // These command ids are the tray and bubble menu items named beside them.
  appkit_post_command(4002);  // tray Exit
  appkit_post_command(4001);  // tray Settings
  headless::PressHotkey();
  appkit_post_command(5004);  // bubble close
  TickAfter(Millis(100));
  EXPECT_EQ(out_->CountOut("状态栏菜单：退出。\n"), 1);
  EXPECT_EQ(out_->CountOut("打开设置窗口…"), 0);
  EXPECT_TRUE(core().Ended());
  // Once the core has ended, Step refuses to run another tick.
  EXPECT_FALSE(core().Step());
  EXPECT_FALSE(settings::IsShown());
  EXPECT_FALSE(bubble::Visible()) << "the bubble is hidden last";
}

TEST_F(Loop, RunEndsAtExitWithStatusZero) {
  StartWith();
  int waits = 0;
  // Wait returns at once on the fake clock, so Run spins without real time passing. The third wait
  // posts Exit, which makes Run return 0.
  clock_.onWait = [&](FakeClock&) {
    if (++waits == 3) appkit_post_command(4002);
  };
  EXPECT_EQ(core().Run(), 0);
  EXPECT_EQ(out_->CountOut("状态栏菜单：退出。"), 1);
}

// Both the tray and the hot key ask for the settings in the same tick, but the window opens only
// once.
TEST_F(Loop, TraySettingsAndHotkeyInOneTickOpenOnce) {
  StartWith();
  appkit_post_command(4001);
  headless::PressHotkey();
  TickAfter(Millis(100));
  EXPECT_EQ(out_->CountOut("打开设置窗口…"), 1);
  EXPECT_TRUE(settings::IsShown());
  // Open already: the hot key only brings it to the front.
  headless::PressHotkey();
  TickAfter(Millis(100));
  EXPECT_EQ(out_->CountOut("打开设置窗口…"), 1);
}

TEST_F(Loop, UserGuide) {
  StartWith();
  appkit_post_command(4003);
  TickAfter(Millis(100));
  // The guide command opens exactly one URL in the browser layer.
  ASSERT_EQ(headless::OpenedURLs().size(), 1u);
  EXPECT_EQ(headless::OpenedURLs()[0], "https://nimbra.app/nimbra/user_guide.html");
}

TEST_F(Loop, QuitMessageEndsOnlyThePumpPass) {
  StartWith();
  // The quit message only ends the current pump pass. The hot key queued behind it is handled on
  // the next tick, and the core does not end.
  headless::PostQuit();
  headless::PressHotkey();  // queued behind the quit message
  TickAfter(Millis(100));
  EXPECT_FALSE(settings::IsShown()) << "the hot key waits for the next pass";
  EXPECT_FALSE(core().Ended());
  TickAfter(Millis(100));
  EXPECT_TRUE(settings::IsShown());
}

// A key press while the pointer is outside the bubble starts a 0.5 s fade, and the tick period
// drops to 50 ms while it runs.
TEST_F(Loop, InputActivityOutsideTheBubbleFadesIt) {
  StartWith();
  Deliver(Result("I has a apple.", "I have an apple.", "我有一个苹果。"));
  TickAfter(Millis(100));
  EXPECT_FALSE(bubble::Fading);
  headless::KeyEvent();
  TickAfter(Millis(100));
  EXPECT_TRUE(bubble::Fading);
  EXPECT_EQ(core().tickPeriod(), Millis(50)) << "ticks are faster while fading";
  // Allows up to 11 ticks of 50 ms (550 ms), which covers the 0.5 s fade with one tick to spare.
  for (int i = 0; i < 11 && bubble::Visible(); ++i) TickAfter(Millis(50));
  EXPECT_FALSE(bubble::Visible()) << "the fade ends in 0.5 s and hides the bubble";
  EXPECT_FALSE(bubble::Fading);
  EXPECT_EQ(core().tickPeriod(), Millis(100));
}

// A mouse event is ignored while the pointer is in the bubble's client area.
TEST_F(Loop, ActivityWithThePointerInsideDoesNotFade) {
  StartWith();
  Deliver(Result("I has a apple.", "I have an apple.", "我有一个苹果。"));
  headless_bubble::PointerMoveInClient();
  TickAfter(Millis(100));
  headless::MouseEvent(0x0201);
  TickAfter(Millis(100));
  EXPECT_FALSE(bubble::Fading);
  EXPECT_TRUE(bubble::Visible());
}

// With bubble_show_ms 1000, the bubble gets a hide deadline 1 s after the result arrives.
TEST_F(Loop, DeadlineFadesUnlessThePointerIsOver) {
  StartWith({{"bubble_show_ms", "1000"}});
  Deliver(Result("I has a apple.", "I have an apple.", "我有一个苹果。"));
  ASSERT_TRUE(core().view().hideAt.has_value());
  // Ten 100 ms ticks reach the deadline exactly. The fade starts only on a tick after it has
  // passed.
  TicksFor(Millis(1000));
  EXPECT_FALSE(bubble::Fading) << "not before the deadline has passed";
  TickAfter(Millis(100));
  EXPECT_TRUE(bubble::Fading);
  EXPECT_FALSE(core().view().hideAt.has_value());

  // Again with the pointer over the bubble: the deadline is cleared, no fade.
  Deliver(Result("I has a pen.", "I have a pen.", "我有一支笔。"));
  EXPECT_FALSE(bubble::Fading) << "a new result cancels the fade";
  headless_bubble::PointerMoveInClient();
  TickAfter(Millis(100));
  EXPECT_FALSE(core().view().hideAt.has_value()) << "entering clears the deadline";
  // Sets a deadline that is already due while the pointer is inside. The next tick clears it
  // instead of fading.
  core().view().hideAt = clock_.Now();  // a deadline that passes while inside
  TickAfter(Millis(100));
  EXPECT_FALSE(core().view().hideAt.has_value());
  EXPECT_FALSE(bubble::Fading);
  EXPECT_TRUE(bubble::Visible());
  // Leaving the bubble starts the fade even though no deadline is set.
  headless_bubble::PointerLeave();
  TickAfter(Millis(100));
  EXPECT_TRUE(bubble::Fading) << "leaving starts the fade";
}

// Entering and leaving within one tick cancels the running fade and starts a fresh one from full
// opacity.
TEST_F(Loop, EnteredAndLeftInOneTickRestartsTheFade) {
  StartWith();
  Deliver(Result("I has a apple.", "I have an apple.", "我有一个苹果。"));
  headless::KeyEvent();
  TickAfter(Millis(100));
  ASSERT_TRUE(bubble::Fading);
  TickAfter(Millis(50));
  TickAfter(Millis(50));
  // Three 50 ms ticks put the fade 0.15 s in.
  TickAfter(Millis(50));  // 0.15 s into the fade
  headless_bubble::PointerMoveInClient();
  headless_bubble::PointerLeave();
  TickAfter(Millis(50));
  EXPECT_TRUE(bubble::Fading) << "cancelled, then started again";
  EXPECT_FALSE(core().view().hideAt.has_value());
  // A fade from full opacity lasts 0.5 s from this tick: still shown 0.4 s on.
  for (int i = 0; i < 8; ++i) TickAfter(Millis(50));
  EXPECT_TRUE(bubble::Visible());
  // Three more ticks make 0.55 s, which is past its end.
  for (int i = 0; i < 3; ++i) TickAfter(Millis(50));
  EXPECT_FALSE(bubble::Visible());
}

// Only the clipboard monitor is on. It looks at the clipboard on the first tick, then every 500
// ms.
TEST_F(Loop, ClipboardIsLookedAtEvery500ms) {
  StartWith({{"clipboard_monitor", "true"}, {"typed_check", "false"}, {"selection_check", "false"}});
  TickAfter(Millis(100));  // the first tick looks at once
  app::Time first = *core().lastClipboardLook();
  EXPECT_EQ(first, clock_.Now());
  // 400 ms after the first look is too early for another.
  TickAfter(Millis(400));
  EXPECT_EQ(*core().lastClipboardLook(), first);
  // 500 ms after the first look, the clipboard is read again.
  TickAfter(Millis(100));
  EXPECT_EQ(*core().lastClipboardLook(), clock_.Now());
  EXPECT_FALSE(core().lastPoll().has_value()) << "both switches off: the control is not read";
}

// Content copied while the monitor was off is taken as the baseline, so switching the monitor on
// later does not fire on it.
TEST_F(Loop, MonitorSwitchedOnLaterNeverFiresOnOlderContent) {
  StartWith({{"clipboard_monitor", "false"}, {"typed_check", "false"}, {"selection_check", "false"}});
  headless::SetClipboardText("This text was copied while the monitor was off.");
  TickAfter(Millis(600));
  core().cfg()->ClipboardMonitor = true;
  TickAfter(Millis(600));
  EXPECT_EQ(out_->Out().find("剪贴板"), std::string::npos) << out_->Out();
  EXPECT_EQ(core().corrections().Len(), 0u);
  headless::SetClipboardText("This text is copied after the switch.");
  TickAfter(Millis(600));
  // bytes=37 is the byte length of the newly copied sentence, and lang is empty in the trace.
  EXPECT_NE(out_->Out().find("[dbg] 剪贴板触发: lang=\"\" bytes=37 text=\"This text is copied after the "
                             "switch.\"\n"),
            std::string::npos)
      << out_->Out();
}

// Polling of the focused control runs every poll_idle_ms while idle and faster after activity.
TEST_F(Loop, PollIntervalFollowsActivity) {
  StartWith({{"poll_idle_ms", "1500"}});
  TickAfter(Millis(100));
  app::Time first = *core().lastPoll();
  EXPECT_EQ(first, clock_.Now()) << "the first tick polls at once";
  // Fourteen 100 ms ticks after the first poll is still short of the 1500 ms idle interval.
  TicksFor(Millis(1400));
  EXPECT_EQ(*core().lastPoll(), first) << "idle until the first activity";
  TickAfter(Millis(100));
  EXPECT_EQ(*core().lastPoll(), first + Millis(1500));

  // This tick notes the key press, 100 ms after the last poll.
  headless::KeyEvent();
  TickAfter(Millis(100));  // activity noted; 100 ms since the last poll
  app::Time active = clock_.Now();
  TickAfter(Millis(100));
  TickAfter(Millis(100));
  // The next poll lands 300 ms after the previous one, sooner than the idle interval.
  EXPECT_EQ(*core().lastPoll(), active + Millis(200)) << "300 ms after the last poll";
  // Five seconds or more without activity switch polling back to the idle interval, so 1200 ms
  // more brings no poll.
  TicksFor(Millis(5000));  // more than 5 s without activity
  app::Time last = *core().lastPoll();
  TicksFor(Millis(1200));
  EXPECT_EQ(*core().lastPoll(), last) << "idle again: poll_idle_ms";
}

// Correct chosen while Analyze loads, and that analysis then dropped as
// superseded (no result ever arrives): choosing Analyze again asks again,
// watched by the give-up, instead of showing "加载中…" for as long as the
// result is shown.
TEST_F(Loop, AnalysisDroppedWhileCorrectIsShownIsAskedAgain) {
  StartWith();
  Deliver(Result("I has a pen.", "I have a pen.", "我有一支笔。"));
  // Nothing takes from this queue, so the test can count the requests that switchTab makes.
  app::ActionQueue requests(app::kActionQueueCap);  // no worker takes from it
  app::viewEnv env;
  env.out = out_.get();
  env.clock = &clock_;
  env.cfg = core().cfg().get();
  env.actions = &requests;
  app::bubbleView& v = core().view();

  // Tab 2 is Analyze. Choosing it posts one request.
  app::switchTab(env, v, 2);
  ASSERT_EQ(requests.Len(), 1u);
  app::switchTab(env, v, 2);
  EXPECT_EQ(requests.Len(), 1u) << "chosen twice while loading: one request";
  // Going back to Correct clears loadingTab, but the Analyze state stays loading.
  app::switchTab(env, v, 1);
  EXPECT_EQ(v.loadingTab, "");
  EXPECT_EQ(app::tabStateOf(v.cur, "analyze"), app::tabLoading);
  (void)requests.TryRecv();  // superseded in the client: dropped, no result

  // Twenty seconds later, choosing Analyze again posts a fresh request for the same source text
  // and restarts the loading time.
  clock_.Advance(Millis(20000));
  app::switchTab(env, v, 2);
  ASSERT_EQ(requests.Len(), 1u) << "a new request";
  EXPECT_EQ(requests.TryRecv()->src, "I has a pen.");
  EXPECT_EQ(v.loadingTab, "analyze");
  // loadingSince is now, so the give-up measures from this new request.
  EXPECT_EQ(v.loadingSince, clock_.Now());
  EXPECT_EQ(headless_bubble::GetLabel(BUBBLE_LABEL_EN).text, "加载中…");
}

// An error result keeps its text on its Correct tab after a look at Analyze.
TEST_F(Loop, ErrorTextComesBackOnTheCorrectTab) {
  StartWith();
  app::correction failed = Result("I has a pen.", "", "");
  // A rate-limit error is shown as its message on the Correct tab, with no Chinese row.
  failed.err = llm::ErrRateLimited;
  Deliver(failed);
  app::ActionQueue requests(app::kActionQueueCap);
  app::viewEnv env{out_.get(), &clock_, core().cfg().get(), &requests};
  app::bubbleView& v = core().view();
  EXPECT_EQ(v.en, "调用太频繁，请稍后重试");
  app::switchTab(env, v, 2);
  EXPECT_EQ(v.en, "加载中…");
  app::switchTab(env, v, 1);
  // Returning from Analyze restores the error text, not the loading text.
  EXPECT_EQ(v.en, "调用太频繁，请稍后重试");
  EXPECT_EQ(v.zh, "");
  EXPECT_EQ(headless_bubble::GetLabel(BUBBLE_LABEL_EN).text, "调用太频繁，请稍后重试");
  // The button with id 2006 stays hidden for an error result.
  EXPECT_TRUE(headless_bubble::GetButton(2006).hidden);
  // The error result still gets a hide deadline.
  EXPECT_TRUE(v.hideAt.has_value());
}

// Several bubble bits in one tick: only the first in the order Correct,
// Analyze, the rows, Copy, close, Settings acts.
TEST_F(Loop, OnlyTheFirstBubbleBitOfATickActs) {
  StartWith();
  app::ActionQueue requests(app::kActionQueueCap);
  app::viewEnv env{out_.get(), &clock_, core().cfg().get(), &requests};
  // Each case gives the event bits, the first row afterwards, and whether the bubble is visible,
  // the text was copied and the settings window is shown.
  const struct {
    int ev;
    const char* en;  // the first row afterwards
    bool visible, copied, settings;
  } cases[] = {
      {appkit::EventBubbleTabAnalyze | appkit::EventBubbleCopy | appkit::EventBubbleClose,
       "加载中…", true, false, false},
      {appkit::EventBubbleCopy | appkit::EventBubbleClose | appkit::EventBubbleSettings,
       "I have a pen.", true, true, false},
      {appkit::EventBubbleClose | appkit::EventBubbleSettings, "I have a pen.", false, false,
       false},
      {appkit::EventBubbleSettings, "I have a pen.", true, false, true},
  };
  for (const auto& c : cases) {
    // Resets the settings window, the clipboard and the shown result for each case, so every
    // effect can be traced to this case's bits.
    settings::Close();
    headless::SetClipboardText("before");
    Deliver(Result("I has a pen.", "I have a pen.", "我有一支笔。"));
    // Calls the event handler directly with the combined bits instead of going through a tick.
    app::handleBubbleEvents(env, c.ev, core().view());
    EXPECT_EQ(core().view().en, c.en) << c.ev;
    EXPECT_EQ(bubble::Visible(), c.visible) << c.ev;
    EXPECT_EQ(headless::ClipboardUnits() == std::u16string(u"I have a pen."), c.copied) << c.ev;
    EXPECT_EQ(settings::IsShown(), c.settings) << c.ev;
    // Drains requests from an Analyze case so they cannot affect later cases.
    while (requests.TryRecv()) {
    }
  }
}

// Analyses that arrive after the bubble moved on: kept only for the text
// shown; a used-up trial opens the settings without touching the bubble.
TEST_F(Loop, LateAnalysisResults) {
  StartWith();
  app::ActionQueue requests(app::kActionQueueCap);
  app::viewEnv env{out_.get(), &clock_, core().cfg().get(), &requests};
  app::bubbleView& v = core().view();
  // Sends an analysis result through the action-result queue and has the loop handle it.
  auto arrive = [&](const std::string& src, const std::string& text, base::Error err) {
    app::llmAction a;
    a.text = text;
    a.src = src;
    a.err = err;
    ASSERT_TRUE(core().actionResults().TrySend(a));
    ASSERT_TRUE(core().HandleReadyResult());
  };

  // A new result for the same text while Analyze loads: the analysis is kept
  // and shown from the store when the tab is chosen.
  Deliver(Result("I has a pen.", "I have a pen.", "我有一支笔。"));
  // Analyze is loading when a new result arrives for the same source text. That clears loadingTab
  // but keeps the pending analysis.
  app::switchTab(env, v, 2);
  Deliver(Result("I has a pen.", "I have a pen!", "我有一支笔！"));
  EXPECT_EQ(v.loadingTab, "");
  // The late analysis is stored under the Analyze tab, but the Correct tab stays in view.
  arrive("I has a pen.", "主谓一致。", nullptr);
  EXPECT_EQ(v.en, "I have a pen!") << "the Correct tab stays";
  EXPECT_EQ(app::tabStateOf(v.cur, "analyze"), app::tabLoaded);
  while (requests.TryRecv()) {
  }
  // Choosing Analyze now shows the stored text and posts no request.
  app::switchTab(env, v, 2);
  EXPECT_EQ(v.en, "主谓一致。");
  EXPECT_EQ(requests.Len(), 0u) << "no new request";

  // A result for another text: the old analysis is dropped.
  app::switchTab(env, v, 1);
  // A result for a different text resets the tabs, so an analysis for the old text is dropped and
  // Analyze goes back to idle.
  Deliver(Result("We goes home.", "We go home.", "我们回家。"));
  arrive("I has a pen.", "主谓一致。", nullptr);
  EXPECT_EQ(app::tabStateOf(v.cur, "analyze"), app::tabIdle);
  EXPECT_EQ(v.en, "We go home.");

  // The trial used up while Correct is active: logged, the tab reset, the
  // settings window on its model tab, the bubble unchanged.
  app::switchTab(env, v, 2);
  app::switchTab(env, v, 1);
  const std::string shown = headless_bubble::GetLabel(BUBBLE_LABEL_EN).text;
  // The trial-exhausted error is logged and resets Analyze. It opens the settings on tab 1 and
  // leaves the bubble's text, view and visibility as they were.
  arrive("We goes home.", "We goes home.", llm::ErrTrialExhausted);
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 试用次数已用完");
  EXPECT_EQ(app::tabStateOf(v.cur, "analyze"), app::tabIdle);
  EXPECT_TRUE(settings::IsShown());
  EXPECT_EQ(headless_settings::CurrentTab(), 1);
  EXPECT_EQ(headless_bubble::GetLabel(BUBBLE_LABEL_EN).text, shown);
  EXPECT_EQ(v.en, "We go home.");
  EXPECT_TRUE(bubble::Visible());
}

// --- Triggers on the headless focused-text layer ----------------------------------

TEST_F(Loop, SkippedControlsAreReportedWhenTheReasonChanges) {
  StartWith();
  // A key press followed by 300 ms lets the active poll read the focused control.
  auto poll = [&] {
    headless::KeyEvent();
    TickAfter(Millis(300));
  };
  headless_ax::FocusPasswordBox("hunter2");
  // A second poll of the same kind of control prints nothing new. A different password box also
  // counts as the same reason.
  poll();
  poll();
  headless_ax::FocusPasswordBox("other");
  poll();
  EXPECT_EQ(out_->CountOut("跳过: 安全字段(密码框)\n"), 1);
  // A readable control in between changes the reason, so the next password box is reported again.
  headless_ax::FocusPlainEdit("readable");
  poll();
  headless_ax::FocusPasswordBox("again");
  poll();
  EXPECT_EQ(out_->CountOut("跳过: 安全字段(密码框)\n"), 2);
  // The password box's content never reaches the output.
  EXPECT_EQ(out_->Out().find("hunter2"), std::string::npos);
}

TEST_F(Loop, SelectionAndTypedSentenceFromOnePoll) {
  StartWith({{"select_debounce_ms", "300"}, {"debounce_ms", "300"}});
  // One poll sees both the selected first sentence and the typed second sentence ending in a
  // period.
  headless_ax::FocusPlainEdit("I like it. We go home now.");
  headless_ax::Select(0, 10);
  headless::KeyEvent();
  // The selection is captured at once, then fires after the 300 ms select debounce.
  TickAfter(Millis(100));
  EXPECT_EQ(out_->CountOut("[dbg] 选中捕获"), 1);
  TickAfter(Millis(300));
  EXPECT_EQ(out_->CountOut("[dbg] 选中触发: lang=\"\" app="), 1);
  // The typed sentence is recorded in the seen set by its hash.
  EXPECT_EQ(core().seen().count(langdet::Hash("We go home now.")), 1u)
      << "the typed sentence was accepted in the same poll";
  // Deselecting and selecting the same text again fires again.
  headless_ax::Select(3, 3);
  TickAfter(Millis(300));
  headless_ax::Select(0, 10);
  // Reselecting needs one tick to capture and one tick after the debounce to fire.
  TickAfter(Millis(300));
  TickAfter(Millis(300));
  EXPECT_EQ(out_->CountOut("[dbg] 选中触发"), 2);
}

TEST_F(Loop, ClipboardTraceLines) {
  StartWith({{"clipboard_monitor", "true"}, {"typed_check", "false"}, {"selection_check", "false"},
             {"clipboard_max_chars", "100"}});
  // A picture changes the clipboard but reads as empty text, which is traced along with the change
  // count.
  headless::SetClipboardPicture();
  TickAfter(Millis(600));
  EXPECT_NE(out_->Out().find("[dbg] 剪贴板变化但读取为空（非文本或自身写入）: count=" +
                             std::to_string(appkit::ClipboardChangeCount()) + "\n"),
            std::string::npos)
      << out_->Out();
  std::string longText;
  // Thirty "word " pieces make 150 bytes. The trace reports 149, without the trailing space.
  for (int i = 0; i < 30; ++i) longText += "word ";
  headless::SetClipboardText(longText);
  TickAfter(Millis(600));
  std::string trimmed = longText.substr(0, longText.size() - 1);
  // 149 bytes is over clipboard_max_chars 100, so the text is rejected. The trace shows only its
  // first 80 characters followed by an ellipsis.
  EXPECT_NE(out_->Out().find("[dbg] 剪贴板判定拒绝: bytes=149 text=\"" + trimmed.substr(0, 80) +
                             "…\"\n"),
            std::string::npos)
      << out_->Out();
  EXPECT_EQ(out_->CountOut("剪贴板触发"), 0);
}

}  // namespace
}  // namespace apptest
