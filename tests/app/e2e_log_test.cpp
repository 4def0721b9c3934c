// What reaches the log and the settings window's hint line from outside:
// servers' messages and headers, models' answers, proxy and base URLs with
// credentials, keys and tokens echoed back. Each stays short, on one line,
// and shows no credential, whatever path it takes.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "app/e2e_fixture.h"
#include "base/error.h"
#include "base/log.h"
#include "base/utf8.h"
#include "support/secret_run.h"

namespace apptest {
namespace {

using base::kErrTextMax;
using testsupport::SecretRun;

// A chat provider's error answer with this message.
Reply ProviderError(int status, const std::string& message) {
  std::string error = base::JsonObject().Str("message", message).Compact();
  return Reply::Json(status, base::JsonObject().Raw("error", error).Compact());
}

// The service's error body with this code and message.
Reply ServiceError(int status, const std::string& code, const std::string& message) {
  std::string error = base::JsonObject().Str("code", code).Str("message", message).Compact();
  return Reply::Json(status, base::JsonObject().Raw("error", error).Compact());
}

// The lines of text that start with prefix, after blanks, where a line ends
// at whatever some reader of the log takes for a line break: LF, CR, VT, FF,
// NEL, U+2028 and U+2029.
int LinesStartingWith(const std::string& text, const std::string& prefix) {
  static const char* const kBreaks[] = {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};
  int n = 0;
  bool lineStart = true;
  for (std::size_t at = 0; at < text.size();) {
    if (lineStart) {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      if (text.compare(at, prefix.size(), prefix) == 0) ++n;
      lineStart = false;
      continue;
    }
    for (const char* brk : kBreaks) {
      if (text.compare(at, std::strlen(brk), brk) == 0) {
        at += std::strlen(brk) - 1;
        lineStart = true;
        break;
      }
    }
    ++at;
  }
  return n;
}

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kForged = "bad request\n2099/01/01 00:00:00 FORGED entry";

class LogTexts : public SettingsWindow {
 protected:
  // Everything written so far: the log entries and the trace lines.
  std::size_t Written() { return out_->LogText().size() + out_->Out().size(); }
  // No line of the log or the trace starts with a forged time stamp.
  void ExpectNoForgedLine() {
    EXPECT_EQ(LinesStartingWith(out_->LogText(), "2099/01/01"), 0) << out_->LogText();
    EXPECT_EQ(LinesStartingWith(out_->Out(), "2099/01/01"), 0);
  }
  // The log entry, which must start with prefix, carries an error text of at
  // most kErrTextMax bytes that is whole UTF-8.
  void ExpectShortEntry(const std::string& entry, const std::string& prefix) {
    EXPECT_EQ(entry.rfind(prefix, 0), 0u) << entry.substr(0, 200);
    EXPECT_LE(entry.size(), prefix.size() + kErrTextMax);
    EXPECT_TRUE(base::ValidUTF8(entry));
  }
  void LogIn(const std::string& password) {
    SetField("emailField", "me@example.com");
    SetField("passwordField", password);
    Press("loginButton");
    AwaitLogin();
  }
  void OpenServiceLogin() {
    OpenByHotkey();
    ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 0));
    TickAfter(Millis(100));
  }
};

// --- Texts of any length, and line breaks, from servers --------------------------------

TEST_F(LogTexts, ProviderMessagesAreCutAndKeptOnOneLine) {
  StartWithProvider();
  headless_ax::FocusPlainEdit("");
  const std::string chinese = Repeat("错", 500);  // 1,500 bytes
  const struct {
    std::string message;
    const char* sentence;
  } cases[] = {
      {std::string(500000, 'x'), "I has one."},
      {chinese, " I has two."},
      {kForged, " I has three."},
  };
  for (const auto& c : cases) {
    const std::size_t before = Written();
    // A 400 is sent once more without the reasoning members: both refuse.
    provider_.Script("/v1/chat/completions", ProviderError(400, c.message));
    provider_.Script("/v1/chat/completions", ProviderError(400, c.message));
    TypeSentence(c.sentence);
    EXPECT_LT(Written() - before, 8u << 10) << c.sentence;
    ExpectShortEntry(out_->Logs().back(), "LLM: llm: 服务错误: ");
  }
  const auto logs = out_->Logs();
  const std::string& cut = logs[logs.size() - 2];
  EXPECT_EQ(cut.substr(cut.size() - 3), "…") << "the Chinese message is cut on a character boundary";
  EXPECT_EQ(logs.back(), "LLM: llm: 服务错误: bad request\\n2099/01/01 00:00:00 FORGED entry");
  ExpectNoForgedLine();
}

// Gemini answers a failure as an array of one error object: its message is
// logged as every provider's is, masked, cut and on one line.
TEST_F(LogTexts, GeminiErrorArraysAreReadAsTheirMessage) {
  const std::string baseURL = provider_.BaseURL() + "/v1beta/openai";
  config::internal::SetProviderBaseURLForTesting(5, baseURL);
  struct Restore {
    ~Restore() { config::internal::SetProviderBaseURLForTesting(5, ""); }
  } restore;
  const std::string key = "AIzaSy-gemini-key-QwErTy";
  StartWithProvider({{"base_url", Quoted(baseURL)}, {"api_key", Quoted(key)}, {"model", Quoted("gemini-2.5-flash")}});
  headless_ax::FocusPlainEdit("");
  auto geminiError = [](const std::string& message) {
    std::string error =
        base::JsonObject().Int("code", 400).Str("message", message).Str("status", "INVALID_ARGUMENT").Compact();
    return Reply::Json(400, "[" + base::JsonObject().Raw("error", error).Compact() + "]");
  };
  const struct {
    std::string message;
    const char* sentence;
    std::string entry;
  } cases[] = {
      {"API key not valid. Please pass a valid API key.", "I has one.",
       "LLM: llm: 服务错误: API key not valid. Please pass a valid API key."},
      {"API key " + key + " not valid.\n2099/01/01 00:00:00 FORGED", " I has two.",
       "LLM: llm: 服务错误: API key AIz… not valid.\\n2099/01/01 00:00:00 FORGED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    provider_.Reset();
    provider_.SetDefault(geminiError(c.message));
    TypeSentence(c.sentence);
    EXPECT_EQ(BubbleEn(), "加载失败，请重试");
    EXPECT_EQ(out_->Logs().back(), c.entry);
    ASSERT_FALSE(provider_.Requests().empty());
    EXPECT_NE(provider_.Requests()[0].body.find(R"("max_tokens":768,"reasoning_effort":"none"})"), std::string::npos)
        << provider_.Requests()[0].body;
  }
  EXPECT_EQ(SecretRun(out_->LogText(), key), "") << out_->LogText();
  ExpectNoForgedLine();
}

TEST_F(LogTexts, ServiceMessagesStatusLinesAndRetryAfterAreCut) {
  StartWithService();
  headless_ax::FocusPlainEdit("");
  Reply noMessage;
  noMessage.status = 500;
  noMessage.reason = std::string(20000, 'R');
  noMessage.body = "<html>down</html>";
  Reply limited = Reply::Json(429, "{}");
  limited.headers.emplace_back("Retry-After", std::string(90 << 10, '7') + "x");
  const struct {
    Reply reply;
    const char* sentence;
    const char* prefix;
  } cases[] = {
      {ServiceError(500, std::string(100000, 'C'), std::string(500000, 'x')), "I has one.",
       "LLM: llm: 服务错误(500 CCC"},
      {noMessage, " I has two.", "LLM: llm: 服务错误(500 ): 500 RRR"},
      {limited, " I has three.", "LLM: llm: 调用太频繁 (retry_after=777"},
      {ServiceError(500, "E", kForged), " I has four.", "LLM: llm: 服务错误(500 E): bad request\\n2099"},
  };
  for (const auto& c : cases) {
    const std::size_t before = Written();
    service_.Script("/v1/grammar/both", c.reply);
    TypeSentence(c.sentence);
    EXPECT_LT(Written() - before, 8u << 10) << c.sentence;
    ExpectShortEntry(out_->Logs().back(), c.prefix);
  }
  EXPECT_EQ(BubbleEn(), "加载失败，请重试");
  ExpectNoForgedLine();
}

TEST_F(LogTexts, LoginMessagesInTheHintAndTheLogAreCutAndOneLine) {
  ServiceURL();
  StartWithProvider();
  OpenServiceLogin();
  std::size_t before = Written();
  service_.Script("/v1/auth/login", ServiceError(401, "AUTH_001", std::string(600 << 10, 'x')));
  LogIn("pw-secret-9");
  EXPECT_LT(Written() - before, 8u << 10);
  EXPECT_LE(Hint().size(), kErrTextMax);
  EXPECT_EQ(Hint().substr(0, 3), "xxx");
  EXPECT_EQ(Hint().substr(Hint().size() - 3), "…");
  ExpectShortEntry(out_->Logs().back(), "内置 LLM 登录: llm: 登录失败(AUTH_001): xxx");

  service_.Script("/v1/auth/login", ServiceError(401, "AUTH_001", kForged));
  LogIn("pw-secret-9");
  EXPECT_EQ(Hint(), "bad request\\n2099/01/01 00:00:00 FORGED entry");
  EXPECT_EQ(out_->Logs().back(), "内置 LLM 登录: llm: 登录失败(AUTH_001): bad request\\n2099/01/01 00:00:00 FORGED entry");
  ExpectNoForgedLine();
}

TEST_F(LogTexts, RefreshMessageAtStartIsCut) {
  service_.Script("/v1/auth/refresh", ServiceError(403, "AUTH_005", kForged + std::string(600 << 10, 'x')));
  StartWithStoredLogin(ServiceURL(), "rt-OLD-ZxCvZxCvZx");
  ASSERT_EQ(out_->Logs().size(), 1u);
  ExpectShortEntry(out_->Logs()[0], "内置 LLM 自动登录: llm: 续签失败(AUTH_005): bad request\\n2099/01/01");
  EXPECT_LT(out_->LogText().size(), 8u << 10);
  ExpectNoForgedLine();
}

// A model's answer is shown and applied whole, but each trace line quotes at
// most the start of it, on one line.
TEST_F(LogTexts, LongAnswerIsQuotedShortInTheTrace) {
  StartWithProvider();
  headless_ax::FocusPlainEdit("");
  const std::string english = "Fine.\n2099/01/01 00:00:00 FORGED entry " + Repeat("Word ", 60000) + "end.";
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson(english, "好")));
  const std::size_t before = Written();
  TypeSentence("This is a good idea.");
  EXPECT_EQ(BubbleEn(), english);
  const std::string out = out_->Out();
  // "->" and the [correct] line quote the answer and list its marked runs:
  // at most 4,096 bytes each, where the answer held 300 KB.
  EXPECT_LT(Written() - before, 3 * base::kTraceQuoteMax + 1024);
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t nl = out.find('\n', at);
    EXPECT_LE((nl == std::string::npos ? out.size() : nl) - at, 3 * base::kTraceQuoteMax);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  EXPECT_NE(out.find("  -> Fine.\\n2099/01/01 00:00:00 FORGED entry Word Word"), std::string::npos);
  EXPECT_NE(out.find("en=\"Fine.\\n2099/01/01 00:00:00 FORGED entry Word Word"), std::string::npos);
  EXPECT_NE(out.find("…\n"), std::string::npos);
  ExpectNoForgedLine();
}

// The trace line of a result quotes the window's title and the checked text
// whole, with their line breaks escaped: neither can start a line of its own.
TEST_F(LogTexts, TitlesAndCheckedTextsCannotStartALine) {
  StartWithProvider({{"clipboard_monitor", "true"}});
  headless_ax::FocusPlainEdit("");
  headless_ax::SetForeground("Editor\r\n2099/01/01 00:00:00 LLM: FORGED by title",
                             "C:\\Windows\\notepad.exe");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("This is a great idea.", "好")));
  TypeSentence("This is a good idea.");
  ASSERT_EQ(BubbleEn(), "This is a great idea.");
  EXPECT_NE(out_->Out().find("[Editor\\r\\n2099/01/01 00:00:00 LLM: FORGED by title] This is a good idea.\n"
                             "  -> This is a great idea.\n"),
            std::string::npos)
      << out_->Out();

  headless_ax::SetForeground("Mail", "C:\\Mail\\mail.exe");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("Please send me the report.", "请")));
  headless::SetClipboardText("Please send me report.\n2099/01/01 00:00:00 LLM: FORGED entry");
  TickAfter(Millis(600));
  AwaitResult();
  ASSERT_EQ(BubbleEn(), "Please send me the report.");
  EXPECT_NE(out_->Out().find("] Please send me report.\\n2099/01/01 00:00:00 LLM: FORGED entry\n"
                             "  -> Please send me the report.\n"),
            std::string::npos)
      << out_->Out();

  // The line and paragraph separators, NEL and DEL break lines for other
  // readers: they are escaped as %q writes them.
  headless_ax::SetForeground("Editor\u2028 2099/01/01 00:00:00 LLM: FORGED\u2029\u0085\x7f",
                             "C:\\Windows\\notepad.exe");
  provider_.Script("/v1/chat/completions", ChatAnswer(BothJson("It works well.", "好")));
  TypeSentence("It work well.");
  ASSERT_EQ(BubbleEn(), "It works well.");
  EXPECT_NE(out_->Out().find("[Editor\\u2028 2099/01/01 00:00:00 LLM: FORGED\\u2029\\u0085\\x7f] It work well.\n"),
            std::string::npos)
      << out_->Out();
  ExpectNoForgedLine();
}

// The e-mail of a login is the one text of the status lines typed by hand:
// a line break in it is written escaped.
TEST_F(LogTexts, LoginEmailCannotStartALine) {
  ServiceURL();
  StartWithProvider();
  OpenServiceLogin();
  service_.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at1","refresh_token":"rt1"})"));
  service_.Script("/v1/billing/balance", Reply::Json(200, R"({"available":1})"));
  SetField("emailField", "me@example.com\r\n2099/01/01 00:00:00 FORGED\u2028 2099/01/01 x");
  SetField("passwordField", "pw-secret-9");
  Press("loginButton");
  AwaitLogin();
  ASSERT_TRUE(settings::LoggedIn());
  EXPECT_NE(out_->Out().find("内置 LLM 登录成功: me@example.com\\r\\n2099/01/01 00:00:00 FORGED\\u2028 2099/01/01 x\n"),
            std::string::npos)
      << out_->Out();
  ExpectNoForgedLine();
}

// --- Credentials in URLs ------------------------------------------------------------------

// An environment proxy or a base URL that holds a user name and password is
// never quoted with them, whether it parses or not.
TEST_F(LogTexts, ProxyAndBaseURLCredentialsNeverReachTheLog) {
  StartWithProvider({{"base_url", Quoted("http://provider.example/v1")}});
  headless_ax::FocusPlainEdit("");
  const struct {
    const char* proxy;  // HTTP_PROXY; nullptr: none
    std::string baseURL;  // saved in the settings window first; "" keeps it
    const char* sentence;
    const char* entry;  // how the log entry starts
    std::string password;
  } cases[] = {
      {"http://bob:Pa/ss-SECRET@proxy.example:3128", "", "I has one.",
       "LLM: llm: 请求失败: Post \"http://provider.example/v1/chat/completions\": invalid proxy address in HTTP_PROXY: ",
       "Pa/ss-SECRET"},
      {"bob:pa/SECRET@proxy.example:3128", "", " I has two.",
       "LLM: llm: 请求失败: Post \"http://provider.example/v1/chat/completions\": ", "pa/SECRET"},
      {nullptr, "http://bob:PASS-SECRET@127.0.0.1:80x/v1", " I has three.", "LLM: llm: base_url 无效: ",
       "PASS-SECRET"},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> proxy;
    if (c.proxy) proxy.emplace("HTTP_PROXY", c.proxy);
    if (!c.baseURL.empty()) {
      OpenByHotkey();
      SetField("baseURLField", c.baseURL);
      Press("saveButton");
    }
    TypeSentence(c.sentence);
    const std::string entry = out_->Logs().back();
    EXPECT_EQ(entry.rfind(c.entry, 0), 0u) << entry;
    EXPECT_EQ(SecretRun(out_->LogText(), c.password), "") << out_->LogText();
    EXPECT_EQ(out_->LogText().find("bob"), std::string::npos) << entry;
  }
  // A transport error names the address without its user name and password.
  FakeServer gone;
  const std::string hostPort = gone.BaseURL().substr(7);
  gone.Close();
  OpenByHotkey();
  SetField("baseURLField", "http://bob-USER:PASS-SECRET@" + hostPort + "/v1?key=QUERY-SECRET");
  Press("saveButton");
  TypeSentence(" I has four.");
  // The query (here the rest of the request URL) is left out too.
  EXPECT_EQ(out_->Logs().back().rfind("LLM: llm: 请求失败: Post \"http://xxxxx:xxxxx@" + hostPort + "/v1\": ", 0),
            0u)
      << out_->Logs().back();
  EXPECT_EQ(SecretRun(out_->LogText(), "bob-USER:PASS-SECRET"), "") << out_->LogText();
  EXPECT_EQ(out_->LogText().find("QUERY"), std::string::npos);
}

// The login and the start-up token refresh reach the service through the
// environment's proxy: a proxy value that does not parse is not quoted.
TEST_F(LogTexts, ServiceCallsNeverQuoteTheEnvironmentsProxy) {
  const std::string password = "Pa/ss-SECRET";
  ScopedEnv proxy("HTTPS_PROXY", "http://bob:" + password + "@proxy.example:3128");
  ScopedEnv plain("HTTP_PROXY", "http://bob:" + password + "@proxy.example:3128");
  config::internal::SetServiceBaseURLForTesting("http://service.example/v1");
  StartWithStoredLogin("http://service.example/v1", "rt-OLD-ZxCvZxCvZx");
  ASSERT_EQ(out_->Logs().size(), 1u);
  EXPECT_EQ(out_->Logs()[0].rfind("内置 LLM 自动登录: llm: 请求失败: Post \"http://service.example/v1/auth/refresh\": "
                                  "invalid proxy address in HTTP_PROXY: ",
                                  0),
            0u)
      << out_->Logs()[0];

  OpenByHotkey();
  ASSERT_TRUE(headless::Click(C("llmTabButton")));
  TickAfter(Millis(100));
  LogIn("pw-secret-9");
  EXPECT_EQ(out_->Logs().back().rfind("内置 LLM 登录: llm: 请求失败: Post \"http://service.example/v1/auth/login\": "
                                      "invalid proxy address in HTTP_PROXY: ",
                                      0),
            0u)
      << out_->Logs().back();
  EXPECT_EQ(Hint(), "登录失败，请检查网络或稍后重试");
  EXPECT_EQ(SecretRun(out_->LogText(), password), "") << out_->LogText();
  EXPECT_EQ(out_->LogText().find("bob"), std::string::npos);
}

// --- Credentials masked by the request that carried them -------------------------------

// A failed Save leaves the new key in the record while the client still sends
// the old one: an answer echoing the old key is masked all the same.
TEST_F(LogTexts, FailedSaveMasksTheKeyTheClientSent) {
  StartWithProvider({{"api_key", Quoted("sk-OLD-QwErTyUiOp")}});
  OpenByHotkey();
  SetField("apiKeyField", "sk-NEW-PoIuYtReWq");
  config::internal::SetWriteFaultForTesting(0);
  Press("saveButton");
  config::internal::SetWriteFaultForTesting(-1);
  ASSERT_EQ(core().cfg()->APIKey, "sk-NEW-PoIuYtReWq");
  provider_.Script("/v1/chat/completions",
                   ProviderError(401, "Incorrect API key provided: sk-OLD-QwErTyUiOp."));
  headless_ax::FocusPlainEdit("");
  TypeSentence("This is a good idea.");
  ASSERT_EQ(At(provider_, "/v1/chat/completions")[0].Header("Authorization"), "Bearer sk-OLD-QwErTyUiOp");
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 服务错误: Incorrect API key provided: sk-….");
  EXPECT_EQ(SecretRun(out_->LogText(), "OLD-QwErTyUiOp"), "") << out_->LogText();
}

// A Save replaces the client while the provider still holds its request.
TEST_F(LogTexts, KeyChangedWhileARequestIsHeldIsStillMasked) {
  StartWithProvider({{"api_key", Quoted("sk-OLD-QwErTyUiOp")}});
  Reply echo = ProviderError(401, "Incorrect API key provided: sk-OLD-QwErTyUiOp.");
  echo.delay_ms = 1000;
  provider_.Script("/v1/chat/completions", echo);
  headless_ax::FocusPlainEdit("");
  TypeText("This is a good idea.");
  Settle();
  ASSERT_TRUE(provider_.WaitForRequests(1));
  OpenByHotkey();
  SetField("apiKeyField", "sk-NEW-PoIuYtReWq");
  Press("saveButton");
  ASSERT_EQ(core().cfg()->APIKey, "sk-NEW-PoIuYtReWq");
  AwaitResult();
  EXPECT_EQ(out_->Logs().back(), "LLM: llm: 服务错误: Incorrect API key provided: sk-….");
  EXPECT_EQ(SecretRun(out_->LogText(), "OLD-QwErTyUiOp"), "") << out_->LogText();
}

}  // namespace
}  // namespace apptest
