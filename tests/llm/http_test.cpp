// The language-model clients against loopback servers: the chat client, the
// Corvex account calls and the Corvex service client with its tokens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "config/config_internal.h"
#include "llm/llm.h"
#include "llm/llm_internal.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "llm/uuid_check.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace llm {
namespace {

// ---------------------------------------------------------------------------
// Helpers

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  // The Win32 environment block and the C runtime's own copy are separate, so both are set: a null
  // value makes SetEnvironmentVariableA delete the variable, and _putenv_s with an empty value
  // removes it from the runtime's table, so SetEnv(name, "") unsets the variable in both.
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  _putenv_s(name, value.c_str());
#else
  // An empty value unsets rather than setting "", as on Windows, which is how the proxy tests
  // clear HTTP_PROXY and http_proxy after use.
  if (value.empty()) {
    unsetenv(name);
  } else {
    // The overwrite flag 1 replaces any value already set, so each test's value wins over an
    // earlier one.
    setenv(name, value.c_str(), 1);
  }
#endif
}

// The configuration file that saves write goes to a fresh home folder.
class TempHome : public ::testing::Environment {
 public:
  // Runs once, before the first test. The folder name carries the steady clock's tick count, so
  // two runs started at different moments get different folders, and pointing HOME (USERPROFILE on
  // Windows) there keeps this run's saves apart from the user's own configuration file.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nimbra-llm-test-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
#ifdef _WIN32
    SetEnv("USERPROFILE", dir_.string());
#else
    SetEnv("HOME", dir_.string());
#endif
    // The working directory moves into the temporary home as well, so a relative path used during
    // the run also lands inside it.
    fs::current_path(dir_);
  }
  // Steps out of the folder before deleting it, because Windows will not remove a directory that
  // is some process's working directory; the error_code overloads keep teardown from throwing when
  // either step fails.
  void TearDown() override {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};
// gtest takes ownership of the environment and calls SetUp before the first test; the pointer is
// kept only so the registration runs during static initialisation.
const auto* const kTempHome = ::testing::AddGlobalTestEnvironment(new TempHome);

// config::defaultPath gives UTF-8 text, and u8path turns it into a path that stays right on
// Windows when the home folder holds non-ASCII characters.
fs::path ConfigFile() { return fs::u8path(config::defaultPath()); }
// The error_code overload makes removing a file that is not there a quiet no-op, so tests can call
// this before anything has been saved.
void RemoveConfigFile() {
  std::error_code ec;
  fs::remove(ConfigFile(), ec);
}
// Parsing with exceptions off yields nlohmann's discarded value instead of throwing when the file
// is missing or not JSON.
json SavedConfig() {
  std::ifstream in(ConfigFile(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str(), nullptr, false);
}

// Ten seconds is far above any healthy loopback exchange, so only the tests that pass a short
// duration ever see a deadline fire.
base::Context Ctx(Clock::duration d = 10s) {
  return base::Context::WithTimeout(base::Context::Background(), d);
}

// Builds the smallest chat-completion answer, with one choice. nlohmann objects keep their keys
// sorted, so ChatAnswer("ok") dumps as
// {"choices":[{"message":{"content":"ok","role":"assistant"}}],"id":"x"}.
std::string ChatAnswer(const std::string& content) {
  return json{{"id", "x"}, {"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}
      .dump();
}

// Only lowercase hex counts: "ABCDEF…" of length 32 fails, and so does a 32-character id holding a
// dash.
bool IsHex32(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Checks an error against an expectation: "" = no error; text ending in "…"
// = that prefix followed by more.
void ExpectErrText(const base::Error& err, const std::string& want) {
  // A null error is expected to give "", which is how a want of "" means no error.
  std::string text = base::ErrorText(err);
  // The ellipsis is a three-byte UTF-8 character, so it is stripped by its byte length: the want
  // "llm: x…" accepts "llm: x: refused" but not "llm: x" alone, since at least one byte must
  // follow the prefix.
  const std::string ell = "…";
  if (want.ends_with(ell)) {
    std::string prefix = want.substr(0, want.size() - ell.size());
    EXPECT_TRUE(text.starts_with(prefix) && text.size() > prefix.size()) << text;
  } else {
    EXPECT_EQ(text, want);
  }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---------------------------------------------------------------------------
// Chat client

TEST(ChatHttp, BothAndAnalyzeSendOneRequestEach) {
  FakeServer srv;
  // Two replies scripted on one path are used in turn: the first answers Both and the second
  // answers Analyze.
  srv.Script("/v1/chat/completions",
             Reply::Json(200, ChatAnswer(R"({"english":"I have a pen.","chinese":"我有一支笔。"})")));
  srv.Script("/v1/chat/completions", Reply::Json(200, ChatAnswer("  分析：时态正确。\n")));
  auto client = New("sk-1", srv.BaseURL() + "/v1", "deepseek-chat", "", 0ms);

  BothResult b = client->Both(Ctx(), "I has a pen & <b>.");
  EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
  EXPECT_EQ(b.english, "I have a pen.");
  EXPECT_EQ(b.chinese, "我有一支笔。");
  AnalyzeResult a = client->Analyze(Ctx(), "I has a pen.");
  EXPECT_EQ(a.err, nullptr);
  // The reply's leading spaces and trailing line feed are gone, so Analyze trims the model's text
  // before returning it.
  EXPECT_EQ(a.text, "分析：时态正确。");

  auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const RecordedRequest& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.Header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    // Chat requests carry no request id; the account calls tested further down each carry a fresh
    // one.
    EXPECT_FALSE(r.HasHeader("X-Request-Id"));
  }
  // The expected bodies come from the client's own builder, which pins the prompt each call uses
  // and its token limit, 768 for Both and 512 for Analyze; the next check reads the escaping
  // straight off the bytes, independent of that builder.
  EXPECT_EQ(reqs[0].body, chatRequestBody("deepseek-chat", bothPrompt, "I has a pen & <b>.", 768));
  EXPECT_NE(reqs[0].body.find("\"content\":\"I has a pen \\u0026 \\u003cb\\u003e.\""), std::string::npos);
  EXPECT_EQ(reqs[1].body, chatRequestBody("deepseek-chat", analyzePrompt, "I has a pen.", 512));
}

// The body each provider gets, by the catalogue entry its base URL finds,
// whatever the model: DeepSeek's and Ark's members that turn reasoning off,
// "reasoning_effort":"none" alone for Gemini and Ollama, which think by
// default and read it as thinking off, and nothing for OpenAI and Groq.
TEST(ChatHttp, BodyForEachProvider) {
  using config::ReasoningOff;
  // A JSON string as the client writes it: <, > and & as \u escapes.
  auto jsonString = [](const std::string& s) {
    std::string out;
    for (char c : json(s).dump()) {
      if (c == '<') out += "\\u003c";
      else if (c == '>') out += "\\u003e";
      else if (c == '&') out += "\\u0026";
      else out += c;
    }
    return out;
  };
  // With ThinkingDisabled the body gets "thinking":{"type":"disabled"} before max_tokens and
  // "reasoning_effort":"minimal" at the end; with EffortNone only "reasoning_effort":"none" at the
  // end; with NotSent neither. For NotSent and 512 it ends ..."stream":false,"max_tokens":512}.
  auto body = [&](const std::string& model, const std::string& prompt, int maxTokens, ReasoningOff off) {
    const bool thinking = off == ReasoningOff::ThinkingDisabled;
    return R"({"model":")" + model + R"(","messages":[{"role":"system","content":)" + jsonString(prompt) +
           R"(},{"role":"user","content":"I has a pen."}],"temperature":0.1,"stream":false,)" +
           (thinking ? R"("thinking":{"type":"disabled"},)" : "") + R"("max_tokens":)" + std::to_string(maxTokens) +
           (thinking                           ? R"(,"reasoning_effort":"minimal"})"
            : off == ReasoningOff::EffortNone ? R"(,"reasoning_effort":"none"})"
                                               : "}");
  };
  const auto thinkingOff = ReasoningOff::ThinkingDisabled, none = ReasoningOff::EffortNone,
             notSent = ReasoningOff::NotSent;
  struct Case {
    int entry;         // catalogue entry served on loopback; -1: a custom base URL
    const char* path;  // the base URL's path
    const char* model;
    ReasoningOff off;
  };
  // Entries 0 to 8 are the catalogue in order; entry 8 is listed twice, once with a trailing
  // slash, and the custom path at -1 shows that an address outside the catalogue gets the
  // thinking-off members.
  const Case cases[] = {
      {0, "/v1", "nimbra", thinkingOff},
      {1, "/v1", "deepseek-chat", thinkingOff},
      {2, "/api/v3", "doubao-seed-2-0-mini-260428", thinkingOff},
      {3, "/compatible-mode/v1", "qwen-plus", thinkingOff},
      {4, "/v1", "gpt-4o-mini", notSent},
      {5, "/v1beta/openai", "gemini-2.5-flash", none},
      {6, "/v1", "kimi-k2", thinkingOff},
      {7, "/openai/v1", "llama-3.3-70b-versatile", notSent},
      {8, "/v1", "qwen3:8b", none},
      {8, "/v1/", "deepseek-r1:7b", none},  // a trailing "/" still finds the entry
      {-1, "/custom/v1", "gpt-4o-mini", thinkingOff},
  };
  // One server serves every case, and each case points its catalogue entry at a path on it, so the
  // base URL the client sees is a catalogue address.
  FakeServer srv;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + c.model);
    const std::string baseURL = srv.BaseURL() + c.path;
    // Redirects entry c.entry to loopback for this case; passing "" afterwards puts the
    // catalogue's own address back, which the checks on config::Providers after the loop rely on.
    if (c.entry >= 0) config::internal::SetProviderBaseURLForTesting(c.entry, baseURL);
    // Reset drops the recorded requests and earlier replies, so Requests() below holds exactly
    // this case's two calls.
    srv.Reset();
    srv.SetDefault(Reply::Json(200, ChatAnswer(R"({"english":"I have a pen.","chinese":"我有一支笔。"})")));
    auto client = New("k", baseURL, c.model, "", 0ms);
    EXPECT_EQ(client->Both(Ctx(), "I has a pen.").err, nullptr);
    EXPECT_EQ(client->Analyze(Ctx(), "I has a pen.").err, nullptr);
    if (c.entry >= 0) config::internal::SetProviderBaseURLForTesting(c.entry, "");
    auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, body(c.model, bothPrompt, 768, c.off));
    EXPECT_EQ(reqs[1].body, body(c.model, analyzePrompt, 512, c.off));
  }
  // The real addresses, matched as the catalogue writes them.
  const ReasoningOff want[] = {thinkingOff, thinkingOff, thinkingOff, thinkingOff, notSent,
                               none,        thinkingOff, notSent,     none};
  // The want table must have one entry per catalogue entry, so adding a provider without extending
  // it fails here rather than going unchecked.
  ASSERT_EQ(config::Providers.size(), std::size(want));
  for (std::size_t i = 0; i < config::Providers.size(); ++i) {
    EXPECT_EQ(config::ReasoningOffFor(config::Providers[i].BaseURL), want[i]) << i;
    EXPECT_EQ(config::ReasoningOffFor(config::Providers[i].BaseURL + "/"), want[i]) << i;
  }
  // Matching is exact apart from a trailing slash: an empty URL, a host written in another case,
  // or a longer path all fall back to ThinkingDisabled.
  EXPECT_EQ(config::ReasoningOffFor(""), thinkingOff);
  EXPECT_EQ(config::ReasoningOffFor("https://API.openai.com/v1"), thinkingOff);
  EXPECT_EQ(config::ReasoningOffFor("https://api.openai.com/v1/chat"), thinkingOff);
}

TEST(ChatHttp, AnswerMapping) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string both;     // "en|zh" or the error
    std::string analyze;  // "=text" or the error
  };
  const std::string fenced = "```json\n{\"english\":\"Hi.\",\"chinese\":\"嗨\"}\n```";
  // Both needs a JSON object and finds one inside code fences or after prose, while Analyze
  // returns the text with the outer quote and backtick characters cut off: "\"' Hi. '\"" gives "
  // Hi. ". Member names are matched without regard to case, a null error counts as no error, only
  // the first choice is read, and an error array is honoured only when the status is not 200.
  const Case cases[] = {
      {"service error", 401, R"({"error":{"message":"bad key"}})", "llm: 服务错误: bad key",
       "llm: 服务错误: bad key"},
      {"error without message", 200, R"({"error":{},"choices":[]})", "llm: 服务错误: ", "llm: 服务错误: "},
      {"html page", 500, "<html><body>oops</body></html>", "llm: 解析响应失败(500): …",
       "llm: 解析响应失败(500): …"},
      {"error as a string", 200, R"({"error":"bad"})", "llm: 解析响应失败(200): …",
       "llm: 解析响应失败(200): …"},
      {"no choices", 200, R"({"choices":[]})", "llm: 空响应", "llm: 空响应"},
      {"choices missing", 200, R"({"id":"x"})", "llm: 空响应", "llm: 空响应"},
      {"only the first choice counts", 200,
       R"({"choices":[{"message":{"content":""}},{"message":{"content":"x"}}]})", "llm: 空响应",
       "llm: 空响应"},
      {"spaces only", 200, ChatAnswer("   "), "llm: 合并响应非 JSON", "="},
      {"fenced object", 200, ChatAnswer(fenced), "Hi.|嗨",
       "=json\n{\"english\":\"Hi.\",\"chinese\":\"嗨\"}\n"},
      {"quoted", 200, ChatAnswer("\"' Hi. '\""), "llm: 合并响应非 JSON", "= Hi. "},
      {"null error and folded names", 200,
       R"({"error":null,"Choices":[{"Message":{"Content":"{\"english\":\"A.\"}"}}]})", "A.|", "={\"english\":\"A.\"}"},
      {"prose before the object", 200, ChatAnswer("Sure: {\"english\":\"Hi.\",\"chinese\":\"嗨\"}"),
       "Hi.|嗨", "=Sure: {\"english\":\"Hi.\",\"chinese\":\"嗨\"}"},
      // Gemini answers a failure as an array of one error object.
      {"error array", 400,
       R"([{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}])",
       "llm: 服务错误: API key not valid. Please pass a valid API key.",
       "llm: 服务错误: API key not valid. Please pass a valid API key."},
      {"error array: only the first element counts", 500,
       R"([{"error":{"message":"first"}},{"error":{"message":"second"}},"x"])", "llm: 服务错误: first",
       "llm: 服务错误: first"},
      {"error array without a message", 429, R"([{"Error":{"code":429}}])", "llm: 服务错误: ", "llm: 服务错误: "},
      {"array whose error is a string", 400, R"([{"error":"bad"}])", "llm: 解析响应失败(400): …",
       "llm: 解析响应失败(400): …"},
      {"array without an error", 400, R"([{"message":"m"},{"error":{"message":"m"}}])", "llm: 解析响应失败(400): …",
       "llm: 解析响应失败(400): …"},
      {"empty array", 404, "[]", "llm: 解析响应失败(404): …", "llm: 解析响应失败(404): …"},
      {"error array with status 200", 200, R"([{"error":{"message":"m"}}])", "llm: 解析响应失败(200): …",
       "llm: 解析响应失败(200): …"},
  };
  // One client serves every case, so a case can only pass if nothing from an earlier answer is
  // carried over.
  FakeServer srv;
  auto client = New("k", srv.BaseURL() + "/v1", "m", "", 0ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    srv.Reset();
    srv.SetDefault(Reply::Json(c.status, c.body));
    BothResult b = client->Both(Ctx(), "x");
    // A want holding '|' and not starting with the error prefix is a success, split as
    // english|chinese: "Hi.|嗨" expects english "Hi." and chinese "嗨", and "A.|" an empty chinese.
    if (auto bar = c.both.find('|'); bar != std::string::npos && !c.both.starts_with("llm: ")) {
      EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
      EXPECT_EQ(b.english, c.both.substr(0, bar));
      EXPECT_EQ(b.chinese, c.both.substr(bar + 1));
    } else {
      ExpectErrText(b.err, c.both);
      EXPECT_EQ(b.english, "");
    }
    AnalyzeResult a = client->Analyze(Ctx(), "x");
    // A leading '=' marks the text Analyze must return; "=" alone expects an empty text with no
    // error, as for the spaces-only answer.
    if (c.analyze.starts_with("=")) {
      EXPECT_EQ(a.err, nullptr) << base::ErrorText(a.err);
      EXPECT_EQ(a.text, c.analyze.substr(1));
    } else {
      ExpectErrText(a.err, c.analyze);
      EXPECT_EQ(a.text, "");
    }
  }
}

// A server that refuses the members that turn reasoning off answers 400: the
// request goes once more without them, and once that is answered 200 the
// client drops them for good. Any other outcome leaves them in place.
TEST(ChatHttp, RefusedReasoningMembersAreDroppedAfterOneResend) {
  // The key is checked on the resend's Authorization header and looked for in the quoted error
  // text further down.
  const std::string key = "sk-resend-key-1234";
  // Ollama's answer to "reasoning_effort":"minimal".
  const Reply refused = Reply::Json(
      400, R"j({"error":{"message":"invalid reasoning value: 'minimal' (must be \"high\", \"medium\", \"low\", or \"none\")","type":"invalid_request_error","param":null,"code":null}})j");
  const Reply both = Reply::Json(200, ChatAnswer(R"({"english":"I have a pen.","chinese":"我有一支笔。"})"));
  // Either member counts, since the custom address sends both members and the Ollama entry sends
  // only reasoning_effort.
  auto hasMembers = [](const RecordedRequest& r) {
    return r.body.find("\"thinking\"") != std::string::npos || r.body.find("\"reasoning_effort\"") != std::string::npos;
  };
  FakeServer srv;
  const std::string host = srv.BaseURL().substr(7);  // "127.0.0.1:PORT"

  // A custom base URL (the Part's members) and Ollama's entry ("none"), each
  // at a server that refuses them.
  for (int entry : {-1, 8}) {
    SCOPED_TRACE(entry);
    const std::string baseURL = srv.BaseURL() + "/v1";
    // With entry 8 pointed here, the client sends only "reasoning_effort":"none", which the
    // refusal below also turns down.
    if (entry >= 0) config::internal::SetProviderBaseURLForTesting(entry, baseURL);
    srv.Reset();
    // Three answers in order: the refusal, the success that answers the resend, and the answer for
    // the later Analyze call.
    srv.Script("/v1/chat/completions", refused);
    srv.Script("/v1/chat/completions", both);
    srv.Script("/v1/chat/completions", Reply::Json(200, ChatAnswer("分析")));
    std::vector<std::string> notices;
    // The sixth argument collects notice lines; exactly one is expected when the members are
    // dropped.
    auto client = New(key, baseURL, "qwen3:8b", "", 0ms, [&](const std::string& l) { notices.push_back(l); });
    // The entry goes back to its own address at once; the first request carries members either
    // way, since a loopback address outside the catalogue gets the thinking-off members.
    if (entry >= 0) config::internal::SetProviderBaseURLForTesting(entry, "");
    BothResult b = client->Both(Ctx(), "I has a pen.");
    EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
    EXPECT_EQ(b.english, "I have a pen.");
    auto reqs = srv.Requests();
    // The refusal plus one resend: two requests for a single Both call.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(hasMembers(reqs[0]));
    // The resend is the NotSent body with everything else unchanged, the same key included.
    EXPECT_EQ(reqs[1].body, chatRequestBody("qwen3:8b", bothPrompt, "I has a pen.", 768,
                                            config::ReasoningOff::NotSent));
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer " + key);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("\"" + host + "\""), std::string::npos) << notices[0];

    // The next call takes one request, without the members.
    EXPECT_EQ(client->Analyze(Ctx(), "I has a pen.").text, "分析");
    reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].body, chatRequestBody("qwen3:8b", analyzePrompt, "I has a pen.", 512,
                                            config::ReasoningOff::NotSent));
    EXPECT_EQ(notices.size(), 1u);
  }

  // 400 to every body (here Gemini's error array): each call takes two
  // requests, ends with the second answer, and the members stay.
  {
    // Builds a 400 answer shaped as an array holding one error object, with the given message.
    auto geminiError = [](const std::string& message) {
      return Reply::Json(400, R"([{"error":{"code":400,"message":")" + message + R"(","status":"INVALID_ARGUMENT"}}])");
    };
    // Four failures for two calls: each call sends with members, gets a 400, resends without them,
    // gets a 400 again, and reports the second answer.
    srv.Reset();
    srv.Script("/v1/chat/completions", geminiError("first"));
    srv.Script("/v1/chat/completions", geminiError("API key not valid: " + key));
    srv.Script("/v1/chat/completions", geminiError("third"));
    srv.Script("/v1/chat/completions", geminiError("fourth"));
    std::vector<std::string> notices;
    auto client = New(key, srv.BaseURL() + "/v1", "m", "", 0ms, [&](const std::string& l) { notices.push_back(l); });
    // The reported message is the second answer's, which carries the key; only its start is
    // checked, through the ellipsis.
    ExpectErrText(client->Both(Ctx(), "x").err, "llm: 服务错误: API key not valid: sk-…");
    ExpectErrText(client->Analyze(Ctx(), "x").err, "llm: 服务错误: fourth");
    auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    // Requests 0 and 2 carry the members and 1 and 3 do not, so a failed resend leaves them in
    // place for the next call.
    for (std::size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(hasMembers(reqs[i]), i % 2 == 0) << i;
    EXPECT_TRUE(notices.empty());
  }

  // Any other refusal takes one request, and so does a 400 to a body
  // without members (OpenAI's entry).
  struct Other {
    int entry;
    int status;
  };
  // A refusal other than 400 is never resent, and entry 4 sends no members, so a 400 there has
  // nothing to drop; each case ends after one request.
  for (Other o : {Other{-1, 401}, Other{-1, 429}, Other{-1, 500}, Other{4, 400}}) {
    SCOPED_TRACE(std::to_string(o.entry) + " " + std::to_string(o.status));
    const std::string baseURL = srv.BaseURL() + "/v1";
    if (o.entry >= 0) config::internal::SetProviderBaseURLForTesting(o.entry, baseURL);
    srv.Reset();
    srv.SetDefault(Reply::Json(o.status, R"({"error":{"message":"no"}})"));
    auto client = New(key, baseURL, "m", "", 0ms);
    if (o.entry >= 0) config::internal::SetProviderBaseURLForTesting(o.entry, "");
    ExpectErrText(client->Both(Ctx(), "x").err, "llm: 服务错误: no");
    EXPECT_EQ(srv.Requests().size(), 1u);
  }

  // The resend runs within the call's deadline.
  srv.Reset();
  // The refusal is followed by a stalled answer to the resend, so the resend alone runs into the
  // 500 ms deadline.
  srv.Script("/v1/chat/completions", refused);
  Reply stall = both;
  stall.mode = Reply::Mode::Stall;
  srv.Script("/v1/chat/completions", stall);
  auto client = New(key, srv.BaseURL() + "/v1", "m", "", 0ms);
  // The deadline covers both requests together: the error matches the deadline and only two
  // requests reach the server.
  BothResult b = client->Both(Ctx(500ms), "x");
  EXPECT_TRUE(base::Is(b.err, base::ErrDeadlineExceeded)) << base::ErrorText(b.err);
  EXPECT_EQ(srv.Requests().size(), 2u);
}

TEST(ChatHttp, AnswerBodyIsCutAtOneMebibyte) {
  FakeServer srv;
  // A valid answer that decodes only when read whole.
  srv.SetDefault(Reply::Json(200, ChatAnswer(std::string(net::kMaxBody + 1000, 'a'))));
  // The answer's content is kMaxBody + 1000 bytes, so reading stops at kMaxBody inside the long
  // string and the JSON never closes.
  auto client = New("k", srv.BaseURL() + "/v1", "m", "", 0ms);
  AnalyzeResult a = client->Analyze(Ctx(), "x");
  ExpectErrText(a.err, "llm: 解析响应失败(200): …");
  // The cut falls inside the long string: the error, which the core logs,
  // quotes only a few dozen bytes of it.
  EXPECT_LT(base::ErrorText(a.err).size(), 250u) << base::ErrorText(a.err).substr(0, 300);
}

// Any number of trailing slashes on the base URL collapse, so "/v1", "/v1/" and "/v1//" all post
// to "/v1/chat/completions".
TEST(ChatHttp, TrailingSlashesAndTheLocalServerWithoutKey) {
  FakeServer srv;
  srv.SetDefault(Reply::Json(200, ChatAnswer("ok")));
  for (const char* suffix : {"/v1", "/v1/", "/v1//"}) {
    srv.Reset();
    srv.SetDefault(Reply::Json(200, ChatAnswer("ok")));
    auto client = New("k", srv.BaseURL() + suffix, "m", "", 0ms);
    EXPECT_EQ(client->Analyze(Ctx(), "x").text, "ok");
    auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/v1/chat/completions") << suffix;
  }
  srv.Reset();
  // With no key, even a local model name fails at once, and nothing is sent.
  auto keyless = New("", srv.BaseURL() + "/v1", "qwen3:8b", "", 0ms);
  ExpectErrText(keyless->Both(Ctx(), "x").err, "llm: api_key 未配置");
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(ChatHttp, CallersDeadlineEndsAStalledExchange) {
  struct Case {
    const char* name;
    Reply::Mode mode;
  };
  // Stall sends no answer at all; StallInBody sends the headers and then stops partway through the
  // body.
  for (const Case& c : {Case{"no answer", Reply::Mode::Stall}, Case{"body never ends", Reply::Mode::StallInBody}}) {
    SCOPED_TRACE(c.name);
    FakeServer srv;
    Reply r = Reply::Json(200, ChatAnswer("ok"));
    r.mode = c.mode;
    srv.SetDefault(r);
    auto client = New("k", srv.BaseURL() + "/v1", "m", "", 0ms);
    auto t0 = Clock::now();
    AnalyzeResult a = client->Analyze(Ctx(300ms), "x");
    // Ten times the 300 ms deadline, so the bound holds on a loaded machine yet catches a call
    // that waits for a socket timeout.
    EXPECT_LT(Seconds(Clock::now() - t0), 3.0);
    EXPECT_TRUE(base::Is(a.err, base::ErrDeadlineExceeded)) << base::ErrorText(a.err);
    // With no answer the failure comes while the request is under way and gets the request-failure
    // prefix; a failed body read returns the deadline error itself.
    if (c.mode == Reply::Mode::Stall) {
      ExpectErrText(a.err, "llm: 请求失败: …");
    } else {
      EXPECT_EQ(a.err, base::ErrDeadlineExceeded) << "a failed read goes back unchanged: "
                                                  << base::ErrorText(a.err);
    }
  }
}

TEST(ChatHttp, ConnectionFailureAndBrokenURL) {
  // Nothing listens on port 1 of loopback, so the connection fails and gets the request-failure
  // prefix.
  auto refused = New("k", "http://127.0.0.1:1/v1", "m", "", 0ms);
  ExpectErrText(refused->Analyze(Ctx(), "x").err, "llm: 请求失败: …");
  // A port that is not a number fails while the URL is parsed; the text names the base_url setting
  // and the parser's reason and quotes no part of the URL.
  auto broken = New("k", "http://127.0.0.1:port/v1", "m", "", 0ms);
  base::Error err = broken->Analyze(Ctx(), "x").err;
  EXPECT_EQ(base::ErrorText(err), "llm: base_url 无效: invalid URL: invalid port after host")
      << "the setting and the parser's reason, nothing of the URL";
}

// A configured proxy is used with or without its scheme; a text that gives
// no usable proxy fails the request, naming the setting, and nothing goes
// out directly, whatever the environment names.
TEST(ChatHttp, ConfiguredProxyIsNeverBypassed) {
  FakeServer srv;
  // StartProxy returns the proxy's URL; requests that pass through it arrive with a Via header
  // naming it.
  std::string proxy = srv.StartProxy();  // "http://127.0.0.2:PORT"
  srv.SetDefault(Reply::Json(200, ChatAnswer("ok")));
  // The environment names this second server; a single request reaching it would show that the
  // configured proxy was bypassed.
  FakeServer envProxy;  // what the environment names meanwhile: never reached
  SetEnv("HTTP_PROXY", envProxy.BaseURL());
  SetEnv("http_proxy", envProxy.BaseURL());
  const std::string url = srv.BaseURL() + "/v1/chat/completions";
  // A null err expects success through the proxy; otherwise the exact reason that must follow the
  // request-failure prefix.
  const struct {
    std::string configured;
    const char* err;  // nullptr: answered through the proxy
  } cases[] = {
      {proxy, nullptr},
      {proxy.substr(7), nullptr},  // "127.0.0.2:PORT" means http://
      {"http://127.0.0.1:80x", "invalid proxy address in proxy_url: invalid URL: invalid port after host"},
      {"socks5://127.0.0.1:1080",
       "unsupported proxy \"socks5://127.0.0.1:1080\" in proxy_url: only http:// proxies are supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    srv.Reset();
    srv.SetDefault(Reply::Json(200, ChatAnswer("ok")));
    // The proxy text is the fourth argument to New; each case builds its own client.
    AnalyzeResult r = New("k", srv.BaseURL() + "/v1", "m", c.configured, 0ms)->Analyze(Ctx(), "x");
    auto reqs = srv.Requests();
    if (c.err) {
      // The message has the form Post "URL": reason, with the reason naming proxy_url and not the
      // environment's variable.
      EXPECT_EQ(base::ErrorText(r.err), "llm: 请求失败: Post \"" + url + "\": " + c.err);
      // A failed proxy must not fall back to a direct request, so the server sees nothing.
      EXPECT_TRUE(reqs.empty()) << "sent directly";
      continue;
    }
    EXPECT_EQ(r.err, nullptr) << base::ErrorText(r.err);
    EXPECT_EQ(r.text, "ok");
    ASSERT_EQ(reqs.size(), 1u);
    // The proxy adds a Via header, so its presence proves the request went through the configured
    // proxy.
    EXPECT_NE(reqs[0].Header("Via").find("tinyproxy"), std::string::npos);
  }
  // Cleared here so the environment's proxy does not reach later tests.
  SetEnv("HTTP_PROXY", "");
  SetEnv("http_proxy", "");
  EXPECT_TRUE(envProxy.Requests().empty());
}

// The local model server of the catalogue on a machine whose environment
// names a proxy: the proxy cannot reach it, so the requests go direct; a
// proxy configured for the client still serves them.
TEST(ChatHttp, LocalServerPastTheEnvironmentsProxy) {
  FakeServer srv;
  std::string proxy = srv.StartProxy();
  srv.SetDefault(Reply::Json(200, ChatAnswer("ok")));
  // The same server under the name localhost, the catalogue's spelling of the local model server.
  const std::string local = "http://localhost:" + std::to_string(srv.Port()) + "/v1";
  SetEnv("HTTP_PROXY", proxy);
  SetEnv("http_proxy", proxy);
  // Both spellings of this machine reach the server without the environment's proxy, which shows
  // as no Via header on the first two recorded requests.
  for (const std::string& base : {local, srv.BaseURL() + "/v1"}) {
    AnalyzeResult a = New("k", base, "qwen3:8b", "", 0ms)->Analyze(Ctx(), "x");
    EXPECT_EQ(a.err, nullptr) << base << ": " << base::ErrorText(a.err);
  }
  // A configured proxy still serves the local server; this is the third request, the one with a
  // Via header.
  AnalyzeResult configured = New("k", local, "qwen3:8b", proxy, 0ms)->Analyze(Ctx(), "x");
  EXPECT_EQ(configured.err, nullptr) << base::ErrorText(configured.err);
  // The account calls follow the environment's proxy to any other host: the
  // proxy answers for a name that does not resolve (a failure status, not a
  // transport failure).
  ExpectErrText(Balance(Ctx(), "http://nimbra-test.invalid/v1", "at").err, "llm: 余额查询失败(): ");
  // Once the environment's proxy is gone, the same call fails in transport instead, with the
  // request-failure prefix.
  SetEnv("HTTP_PROXY", "");
  SetEnv("http_proxy", "");
  ExpectErrText(Balance(Ctx(), "http://nimbra-test.invalid/v1", "at").err, "llm: 请求失败: …");

  auto reqs = srv.Requests();
  // The two balance calls never reach this server, so only the three chat requests are recorded.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[0].HasHeader("Via"));
  EXPECT_FALSE(reqs[1].HasHeader("Via"));
  EXPECT_NE(reqs[2].Header("Via").find("tinyproxy"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Account calls

TEST(AccountHttp, LoginRequestAndTokens) {
  FakeServer srv;
  srv.Script("/v1/auth/login", Reply::Json(200, R"({"access_token":"at","refresh_token":"rt","x":1})"));
  // The base URL ends in "//", yet the request goes to "/v1/auth/login", as with the chat client.
  Tokens t = Login(Ctx(), srv.BaseURL() + "/v1//", "a@b.c", "p<w>&", "dev1");
  EXPECT_EQ(t.err, nullptr) << base::ErrorText(t.err);
  EXPECT_EQ(t.accessToken, "at");
  EXPECT_EQ(t.refreshToken, "rt");
  auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/auth/login");
  EXPECT_EQ(reqs[0].body,
            "{\"client_info\":{\"platform\":\"macos\",\"app_name\":\"nimbra\",\"app_version\":\"1.0.0\"},"
            "\"device_id\":\"dev1\",\"email\":\"a@b.c\",\"password\":\"p\\u003cw\\u003e\\u0026\","
            "\"remember_me\":true}");
  // Login sends no Authorization header, as it holds no token yet.
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
}

TEST(AccountHttp, FrameHeadersOnEveryCall) {
  FakeServer srv;
  srv.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"a2"})"));
  srv.Script("/v1/auth/logout", Reply::Json(204, ""));
  srv.Script("/v1/billing/balance", Reply::Json(200, R"({"available":1234})"));
  const std::string base = srv.BaseURL() + "/v1/";
  // An empty refresh token is still sent, and an answer without refresh_token leaves that field
  // empty.
  Tokens t = Refresh(Ctx(), base, "");
  EXPECT_EQ(t.err, nullptr);
  EXPECT_EQ(t.accessToken, "a2");
  EXPECT_EQ(t.refreshToken, "");
  // Logout answered 204 with no body counts as success.
  EXPECT_EQ(Logout(Ctx(), base, "at"), nullptr);
  auto bal = Balance(Ctx(), base, "at");
  EXPECT_EQ(bal.err, nullptr);
  EXPECT_EQ(bal.value, 1234);

  auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  struct Want {
    const char* method;
    const char* target;
    const char* body;
    const char* auth;
  };
  const Want want[] = {{"POST", "/v1/auth/refresh", "{\"refresh_token\":\"\"}", ""},
                       {"POST", "/v1/auth/logout", "{}", "Bearer at"},
                       {"GET", "/v1/billing/balance", "", "Bearer at"}};
  // Collects the request ids, so duplicates show up as a smaller set.
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].target);
    EXPECT_EQ(reqs[i].method, want[i].method);
    EXPECT_EQ(reqs[i].target, want[i].target);
    EXPECT_EQ(reqs[i].body, want[i].body);
    EXPECT_EQ(reqs[i].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[i].Header("Authorization"), want[i].auth);
    // An empty auth field means the header must be absent, not merely empty: refresh sends none,
    // and logout and balance send "Bearer at".
    EXPECT_EQ(reqs[i].HasHeader("Authorization"), want[i].auth[0] != 0);
    // Every account call carries a version-4 UUID as its request id and no device id, even the
    // bodyless GET, which still gets a JSON Content-Type.
    EXPECT_TRUE(LooksLikeV4(reqs[i].Header("X-Request-Id"))) << reqs[i].Header("X-Request-Id");
    EXPECT_FALSE(reqs[i].HasHeader("X-Device-Id"));
    ids.insert(reqs[i].Header("X-Request-Id"));
  }
  EXPECT_EQ(ids.size(), 3u) << "a fresh request id per request";
}

TEST(AccountHttp, StatusMapping) {
  enum Call { kLogin, kRefresh, kLogout, kBalance };
  struct Case {
    Call call;
    int status;
    std::string body;
    std::string want;  // error text ("" = none; "…" suffix = prefix); "decoder" = the decoder's own error
    std::int64_t balance = 0;
  };
  // An HTML answer leaves the code and message empty; logout treats 401 as done; balance takes a
  // negative integer but refuses a fraction or a string; and with "Available":0 beside
  // "available":null the capitalised member supplies 0.
  const Case cases[] = {
      {kLogin, 401, R"({"error":{"code":"AUTH_001","message":"密码错误"}})", "llm: 登录失败(AUTH_001): 密码错误"},
      {kLogin, 500, "<html>oops</html>", "llm: 登录失败(): "},
      {kLogin, 200, "not json", "decoder"},
      {kRefresh, 403, R"({"error":{"code":"R_9","message":"no"}})", "llm: 续签失败(R_9): no"},
      {kRefresh, 200, R"({"access_token":5})", "decoder"},
      {kLogout, 200, "", ""},
      {kLogout, 401, R"({"error":{"code":"AUTH_002"}})", ""},
      {kLogout, 500, R"({"error":{"code":"E","message":"m"}})", "llm: 注销失败(500)"},
      {kBalance, 200, R"({"available":-3})", "", -3},
      {kBalance, 200, R"({"available":12.5})", "decoder"},
      {kBalance, 200, R"({"available":"12"})", "decoder"},
      // No number, no balance: a failed query, never a balance of 0.
      {kBalance, 200, "{}", "llm: 余额查询失败: 响应缺少 available"},
      {kBalance, 200, R"({"available":null})", "llm: 余额查询失败: 响应缺少 available"},
      {kBalance, 200, "null", "llm: 余额查询失败: 响应缺少 available"},
      {kBalance, 200, R"({"Available":0,"available":null})", "", 0},
      {kBalance, 401, R"({"error":{"code":"AUTH_002","message":"过期"}})", "llm: 余额查询失败(AUTH_002): 过期"},
  };
  FakeServer srv;
  const std::string base = srv.BaseURL() + "/v1";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.call) + " " + std::to_string(c.status) + " " + c.body);
    srv.Reset();
    srv.SetDefault(Reply::Json(c.status, c.body));
    base::Error err;
    std::int64_t balance = 0;
    // Each case runs exactly one of the four account calls, so balance stays 0 for every call but
    // Balance.
    switch (c.call) {
      case kLogin: err = Login(Ctx(), base, "e", "p", "d").err; break;
      case kRefresh: err = Refresh(Ctx(), base, "rt").err; break;
      case kLogout: err = Logout(Ctx(), base, "at"); break;
      case kBalance: {
        auto r = Balance(Ctx(), base, "at");
        err = r.err;
        balance = r.value;
        break;
      }
    }
    // A decoder error reaches the caller without the llm: prefix, so its text starts with the
    // decoder's own wording.
    if (c.want == "decoder") {
      ASSERT_NE(err, nullptr);
      EXPECT_FALSE(base::ErrorText(err).starts_with("llm:")) << base::ErrorText(err);
    } else {
      ExpectErrText(err, c.want);
    }
    // A failed balance query leaves value at 0, and the cases expecting no error check the decoded
    // value here.
    EXPECT_EQ(balance, c.balance);
  }
  // A rejected refresh is the fixed error itself.
  srv.Reset();
  // A refresh refused with 401 gives ErrLoginExpired itself, compared by identity, and no access
  // token.
  srv.SetDefault(Reply::Json(401, R"({"error":{"code":"AUTH_003"}})"));
  Tokens t = Refresh(Ctx(), base, "rt");
  EXPECT_EQ(t.err, ErrLoginExpired);
  EXPECT_EQ(t.accessToken, "");
}

TEST(AccountHttp, CutBodyTransportFailureAndBrokenURL) {
  FakeServer srv;
  // The pad alone is kMaxBody bytes, so the cut lands inside it and the object never closes; the
  // available member before it is not enough to decode.
  srv.SetDefault(Reply::Json(200, "{\"available\":1,\"pad\":\"" + std::string(net::kMaxBody, 'a') + "\"}"));
  auto bal = Balance(Ctx(), srv.BaseURL() + "/v1", "at");
  ASSERT_NE(bal.err, nullptr) << "a balance answer cut at 1 MiB does not decode";
  EXPECT_FALSE(base::ErrorText(bal.err).starts_with("llm:"));
  EXPECT_LT(base::ErrorText(bal.err).size(), 200u) << base::ErrorText(bal.err).substr(0, 300);
  EXPECT_EQ(bal.value, 0);

  // A transport failure on login gets the same request-failure prefix as a chat call.
  ExpectErrText(Login(Ctx(), "http://127.0.0.1:1/v1", "e", "p", "d").err, "llm: 请求失败: …");
  // Unlike the chat client, an account call returns the URL parser's error bare, without naming a
  // setting.
  base::Error err = Logout(Ctx(), "http://127.0.0.1:x/v1", "at");
  EXPECT_EQ(base::ErrorText(err), "invalid URL: invalid port after host");
}

// The account calls use the environment's proxy: a value that does not
// parse is named, never quoted, and no call's error shows its credentials.
TEST(AccountHttp, EnvironmentProxyIsNeverQuoted) {
  // The slash in the password makes the proxy URL fail to parse, so each call stops before any
  // connection and the example hosts are never contacted.
  const std::string password = "Pa/ss-SECRET";
  // ScopedEnv sets HTTP_PROXY only for this test's scope.
  testsupport::ScopedEnv proxy("HTTP_PROXY", "http://bob:" + password + "@proxy.example:3128");
  const std::string base = "http://service.example/v1";
  const base::Error errs[] = {
      Login(Ctx(), base, "me@example.com", "pw-secret-9", "dev").err,
      Refresh(Ctx(), base, "rt-OLD-5555555555").err,
      Logout(Ctx(), base, "at-LONG-0123456789"),
      Balance(Ctx(), base, "at-LONG-0123456789").err,
  };
  // Every call must name HTTP_PROXY as the setting at fault, while no part of the user name or
  // password shows in its text.
  for (const base::Error& err : errs) {
    const std::string text = base::ErrorText(err);
    EXPECT_NE(text.find("invalid proxy address in HTTP_PROXY: "), std::string::npos) << text;
    for (const char* hidden : {"Pa/s", "SECRET", "bob"}) {
      EXPECT_EQ(text.find(hidden), std::string::npos) << text;
    }
  }
}

// ---------------------------------------------------------------------------
// Decoder error texts

// Every reader of JSON (the configuration file, the chat answer, the
// combined answer, the token and balance answers) logs its decoder's error,
// which names the kind of error and the byte, line and column, and quotes
// nothing of the input: no number literal (the text may be a token or a key),
// no string, however the text is malformed.
TEST(DecoderErrors, MalformedValuesAreNamedByPlaceOnly) {
  // Eleven leading digits followed by 7s, 300,000 bytes in all, so a message that quoted the
  // number would be both long and easy to spot.
  const std::string longDigits = "31415926535" + std::string(300000 - 11, '7');
  struct Case {
    std::string name;
    std::string value;      // stands as a member's value in each reader's answer
    std::string kind;       // the error's kind
    std::size_t offending;  // the offending byte's place in value, from 1
    std::string forbidden;  // what the text must not hold
  };
  std::vector<Case> cases;
  // A number beyond a double's range that runs on into another number
  // character: the parser stops on the number before the character.
  for (const std::string number : {"98765432109876543e999", "27182818284590452e999"}) {
    for (const char* next : {"-", "+", ".", "e", "E"}) {
      // The offending byte is the number's last digit, byte number.size(); the forbidden text is
      // the first 12 digits.
      cases.push_back({number + next, number + next, "number out of range", number.size(), number.substr(0, 12)});
    }
  }
  // The long number is out of range and is reported at its last digit, with none of its leading
  // digits quoted.
  cases.push_back({"300,000 digits then -", longDigits + "-", "number out of range", longDigits.size(), "3141592"});
  // An exponent without digits fails on the byte after the value.
  cases.push_back({"300,000 digits then e", longDigits + "e", "syntax error", longDigits.size() + 2, "3141592"});
  // In the value, byte 1 is the quote, byte 2 the backslash and byte 3 the q, the first byte that
  // cannot follow a backslash.
  cases.push_back({"bad escape", R"("\qSECRETTOKEN12345")", "syntax error", 3, "SECRETTOKEN"});
  // The quote is byte 1 and the eleven letters bytes 2 to 12, so the raw line feed is byte 13.
  cases.push_back({"line feed in a string", "\"SECRETTOKEN\n12345\"", "syntax error", 13, "SECRETTOKEN"});
  // "tru" could still begin true; the S at byte 4 cannot.
  cases.push_back({"bare word", "truSECRETTOKEN12345", "syntax error", 4, "SECRETTOKEN"});
  // The s suffix makes a std::string that keeps the embedded NUL, which sits at byte 2 just after
  // the 1.
  cases.push_back({"raw NUL between tokens", "1\0 \"SECRETTOKEN12345\""s, "invalid character U+0000 (NUL)", 2,
                   "SECRETTOKEN"});

  FakeServer srv;
  const std::string base = srv.BaseURL() + "/v1";
  // One chat client serves every chat-answer case, and the server's default reply changes between
  // cases.
  auto client = New("k", base, "m", "", 0ms);
  struct Reader {
    const char* name;
    std::string before, after;  // the answer around the value
    std::string prefix;         // what the client puts before the decoder's error
    std::function<base::Error(const std::string&)> read;
  };
  // Replaces the server's answer with the body under test, so the next account or chat call reads
  // it.
  auto served = [&](const std::string& body) {
    srv.Reset();
    srv.SetDefault(Reply::Json(200, body));
  };
  const Reader readers[] = {
      {"configuration file", R"({"max_words": )", R"(, "model": "m"})", "",
       [](const std::string& text) {
         // Reads the text as a configuration file onto the defaults; its error goes back without
         // any prefix, as the reader's empty prefix expects.
         config::Config cfg = config::Default();
         return config::internal::Decode(text, cfg);
       }},
      {"chat answer", R"({"choices": )", "}", "llm: 解析响应失败(200): ",
       [&](const std::string& body) {
         served(body);
         return client->Analyze(Ctx(), "x").err;
       }},
      {"combined answer", R"({"english": )", R"(, "chinese": "x"})", "llm: 合并响应解析失败: ",
       [](const std::string& answer) { return parseBothJSON(answer).err; }},
      {"token answer", R"({"access_token": )", "}", "",
       [&](const std::string& body) {
         served(body);
         return Refresh(Ctx(), base, "rt").err;
       }},
      {"balance answer", R"({"available": )", "}", "",
       [&](const std::string& body) {
         served(body);
         return Balance(Ctx(), base, "at").err;
       }},
  };
  for (const Reader& r : readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.name);
      // The value is placed inside the reader's JSON, so its bytes are offset by the length of
      // before.
      const std::string text = base::ErrorText(r.read(r.before + c.value + r.after));
      // The position is before's length plus the value's own: for the chat answer, before is 12
      // bytes, so the bad escape's byte 3 is reported as byte 15 and, on a single line, column 15.
      const std::string byte = std::to_string(r.before.size() + c.offending);
      const std::string want = "json: " + c.kind + " at byte " + byte + " (line 1, column " + byte + ")";
      EXPECT_TRUE(text.starts_with(r.prefix + "json: ")) << text.substr(0, 300);
      EXPECT_TRUE(text.ends_with(want)) << text.substr(0, 300) << "\nwant " << want;
      // The forbidden fragment must not appear anywhere in the text, and the size bound catches a
      // message that quotes the long number.
      EXPECT_EQ(text.find(c.forbidden), std::string::npos) << text.substr(0, 300);
      EXPECT_LT(text.size(), 200u) << text.substr(0, 300);
    }
  }
}

TEST(AccountHttp, EnsureDeviceIDMakesAndSavesOnce) {
  RemoveConfigFile();
  config::Config cfg = config::Default();
  // With no id set, a fresh 32-hex id is made, stored in cfg and saved to the configuration file.
  std::string id = EnsureDeviceID(cfg);
  EXPECT_TRUE(IsHex32(id)) << id;
  EXPECT_EQ(cfg.CorvexDeviceID, id);
  EXPECT_EQ(SavedConfig().value("corvex_device_id", ""), id);
  // The file is removed before the second call, so if it existed afterwards that call would have
  // saved again.
  RemoveConfigFile();
  EXPECT_EQ(EnsureDeviceID(cfg), id);
  EXPECT_FALSE(fs::exists(ConfigFile())) << "no second save";
  // A separate configuration gets a different id, so ids are generated, not fixed.
  config::Config other = config::Default();
  EXPECT_NE(EnsureDeviceID(other), id);

  // First uses on several threads at once agree on one id.
  config::Config shared = config::Default();
  // Eight threads make their first call on one configuration together; all must return the id
  // stored there, and the file must hold it too.
  std::vector<std::future<std::string>> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(std::async(std::launch::async, [&] { return EnsureDeviceID(shared); }));
  }
  for (auto& f : ids) EXPECT_EQ(f.get(), shared.CorvexDeviceID);
  EXPECT_EQ(SavedConfig().value("corvex_device_id", ""), shared.CorvexDeviceID);
}

// ---------------------------------------------------------------------------
// Transport failures after a followed redirect keep their prefix

TEST(RedirectHttp, TransportFailuresAreWrappedWhateverRedirectsCameBefore) {
  // 307 keeps the method and body. (Wine's WinHTTP fails a POST redirected
  // with 301, 302 or 303 at once, error 12019, without following it.)
  auto redirect = [](const std::string& to) {
    // A 307 answer sending the client on to the given Location, which may be absolute or relative.
    Reply r;
    r.status = 307;
    r.headers = {{"Location", to}};
    return r;
  };
  Reply stall;
  stall.mode = Reply::Mode::Stall;
  struct Failure {
    const char* name;
    bool deadline;
  };
  // How each caller reaches the server; every path below the base URL is
  // scripted, so the caller's own path does not matter.
  struct Caller {
    const char* name;
    std::function<base::Error(const std::string& base, const base::Context& ctx)> call;
  };
  // A chat client, a service grammar client and login, each reaching the server under the given
  // base URL.
  const Caller callers[] = {
      {"chat", [](const std::string& base, const base::Context& ctx) {
         return New("k", base, "m", "", 0ms)->Both(ctx, "x").err;
       }},
      {"service grammar call", [](const std::string& base, const base::Context& ctx) {
         // The device id is set in advance, so the grammar client never has to make one and save
         // it.
         auto cfg = std::make_shared<config::Config>(config::Default());
         cfg->BaseURL = base;
         cfg->CorvexDeviceID = "0123456789abcdef0123456789abcdef";
         return NewGrammarClient(cfg, "", 0ms)->Both(ctx, "x").err;
       }},
      {"login", [](const std::string& base, const base::Context& ctx) {
         return Login(ctx, base, "e", "p", "d").err;
       }},
  };
  for (const Caller& caller : callers) {
    for (const Failure& f : {Failure{"redirect to a closed port", false}, Failure{"endless redirects", false},
                             Failure{"deadline on the redirected request", true}}) {
      SCOPED_TRACE(std::string(caller.name) + ": " + f.name);
      FakeServer srv;
      const std::string name = f.name;
      // A closed port fails the connection after the redirect; a relative redirect back to
      // "/again" loops until the client gives up; a redirect to the stalled path runs into the 300
      // ms deadline.
      if (name == "redirect to a closed port") {
        srv.SetDefault(redirect("http://127.0.0.1:1/elsewhere"));
      } else if (name == "endless redirects") {
        srv.SetDefault(redirect("/again"));
      } else {
        srv.Script("/slow", stall);
        srv.SetDefault(redirect("/slow"));
      }
      base::Error err = caller.call(srv.BaseURL() + "/v1", Ctx(f.deadline ? 300ms : 10s));
      // Whatever redirects came first, the failure keeps the request-failure prefix, and only the
      // third failure matches the deadline error.
      ExpectErrText(err, "llm: 请求失败: …");
      EXPECT_EQ(base::Is(err, base::ErrDeadlineExceeded), f.deadline) << base::ErrorText(err);
    }
  }
}

// ---------------------------------------------------------------------------
// Corvex service client

class ServiceTest : public ::testing::Test {
 protected:
  // Each test starts without a configuration file and with a fresh record pointed at the loopback
  // server.
  void SetUp() override {
    RemoveConfigFile();
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->BaseURL = srv_.BaseURL() + "/v1";
    // A preset device id means a call need not create and save one; the test that clears it checks
    // exactly that step.
    cfg_->CorvexDeviceID = "0123456789abcdef0123456789abcdef";
  }
  std::shared_ptr<GrammarClient> Client(const std::string& proxy = "") {
    return NewGrammarClient(cfg_, proxy, 0ms);
  }
  // Fills out with the request targets in arrival order and returns the full requests for header
  // and body checks.
  std::vector<RecordedRequest> Paths(std::vector<std::string>* out) {
    auto reqs = srv_.Requests();
    out->clear();
    for (auto& r : reqs) out->push_back(r.target);
    return reqs;
  }
  // Reads under the record's own lock, since the client may rewrite the refresh token from another
  // thread.
  std::string StoredRefreshToken() {
    std::lock_guard<config::RecordLock> lock(cfg_->mu);
    return cfg_->CorvexRefreshToken;
  }

  FakeServer srv_;
  std::shared_ptr<config::Config> cfg_;
};

TEST_F(ServiceTest, AnonymousCallsCarryTheDeviceId) {
  // An empty device id makes the first call create one.
  cfg_->CorvexDeviceID.clear();
  srv_.Script("/v1/grammar/both", Reply::Json(200, " {\"english\":\" A < b. \",\"chinese\":\"甲\"}\n"));
  srv_.Script("/v1/grammar/analyze", Reply::Json(200, R"({"text":"  时态正确。 "})"));
  auto c = Client();
  BothResult b = c->Both(Ctx(), "a<b & c");
  EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
  // Both the english and the analysis come back with their outer spaces and line feeds trimmed.
  EXPECT_EQ(b.english, "A < b.");
  EXPECT_EQ(b.chinese, "甲");
  AnalyzeResult a = c->Analyze(Ctx(), "x");
  EXPECT_EQ(a.err, nullptr);
  EXPECT_EQ(a.text, "时态正确。");

  // The id made at the first call is both in the record and in the saved file, and every request
  // carries it.
  std::string device = cfg_->CorvexDeviceID;
  EXPECT_TRUE(IsHex32(device)) << "made at the first call";
  EXPECT_EQ(SavedConfig().value("corvex_device_id", ""), device);
  auto reqs = srv_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/v1/grammar/both");
  EXPECT_EQ(reqs[0].body, "{\"text\":\"a\\u003cb \\u0026 c\"}");
  EXPECT_EQ(reqs[1].target, "/v1/grammar/analyze");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.Header("X-Device-Id"), device);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_TRUE(LooksLikeV4(r.Header("X-Request-Id")));
  }
  EXPECT_NE(reqs[0].Header("X-Request-Id"), reqs[1].Header("X-Request-Id"));
}

TEST_F(ServiceTest, StatusMapping) {
  struct Case {
    const char* name;
    const char* kind;  // "both" or "analyze"
    Reply reply;
    base::Error fixed;  // the fixed error itself, when expected
    std::string want;   // otherwise: error text, "…" suffix = prefix; "=" answer
  };
  auto withHeader = [](Reply r, const char* k, const char* v) {
    r.headers.emplace_back(k, v);
    return r;
  };
  // 402 gives ErrInsufficientBalance whatever the body; only the exact code TRIAL_001 gives
  // ErrTrialExhausted; with no message the status line stands in; Retry-After is quoted as sent;
  // any success status other than 200 is an error; a blank english, or an analysis holding only
  // whitespace such as U+3000, is an empty answer; and an anonymous 401 with any other code gives
  // ErrLoginExpired.
  const Case cases[] = {
      {"402 whatever the body", "both", Reply::Json(402, "<html/>"), ErrInsufficientBalance, ""},
      {"403 trial", "both", Reply::Json(403, R"({"error":{"code":"TRIAL_001","message":"用完"}})"),
       ErrTrialExhausted, ""},
      {"403 other code", "both", Reply::Json(403, R"({"error":{"code":"BAN_1","message":"封禁"}})"), nullptr,
       "llm: 服务错误(403 BAN_1): 封禁"},
      {"403 code in another case", "analyze", Reply::Json(403, R"({"error":{"code":"trial_001"}})"), nullptr,
       "llm: 服务错误(403 trial_001): 403 Forbidden"},
      {"429 without Retry-After", "both", Reply::Json(429, ""), ErrRateLimited, ""},
      {"429 seconds", "both", withHeader(Reply::Json(429, ""), "Retry-After", "30"), nullptr,
       "llm: 调用太频繁 (retry_after=30s)"},
      {"429 date", "analyze", withHeader(Reply::Json(429, ""), "Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"),
       nullptr, "llm: 调用太频繁 (retry_after=Wed, 21 Oct 2015 07:28:00 GMT)"},
      {"500 html", "both", Reply::Json(500, "<html>down</html>"), nullptr,
       "llm: 服务错误(500 ): 500 Internal Server Error"},
      {"201 is not success", "analyze", Reply::Json(201, R"({"text":"x"})"), nullptr,
       "llm: 服务错误(201 ): 201 Created"},
      {"both: english missing", "both", Reply::Json(200, R"({"chinese":"甲"})"), nullptr, "llm: 空响应"},
      {"both: english blank", "both", Reply::Json(200, R"({"english":" \n"})"), nullptr, "llm: 空响应"},
      {"both: not json", "both", Reply::Json(200, "hello"), nullptr, "llm: 空响应"},
      {"both: no chinese", "both", Reply::Json(200, R"({"english":"Hi."})"), nullptr, "=Hi.|"},
      {"analyze: blank text", "analyze", Reply::Json(200, R"({"text":"\u3000 "})"), nullptr, "llm: 空响应"},
      {"analyze: not json", "analyze", Reply::Json(200, "<html/>"), nullptr, "llm: 解析响应失败: …"},
      {"analyze: cut at 1 MiB", "analyze",
       Reply::Json(200, "{\"text\":\"" + std::string(net::kMaxBody, 'a') + "\"}"), nullptr,
       "llm: 解析响应失败: …"},
      {"401 other code, anonymous", "both", Reply::Json(401, R"({"error":{"code":"AUTH_009"}})"),
       ErrLoginExpired, ""},
  };
  // One client for every case; since each case expects exactly one request, no answer may cause a
  // refresh or a resend.
  auto c = Client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.Reset();
    srv_.SetDefault(k.reply);
    base::Error err;
    std::string got;
    if (std::string(k.kind) == "both") {
      BothResult b = c->Both(Ctx(), "x");
      err = b.err;
      got = b.english + "|" + b.chinese;
    } else {
      AnalyzeResult a = c->Analyze(Ctx(), "x");
      err = a.err;
      got = a.text;
    }
    // Fixed errors are compared by identity, so a wrapped copy of the same error would not pass.
    if (k.fixed) {
      EXPECT_EQ(err, k.fixed) << base::ErrorText(err);
    } else if (k.want.starts_with("=")) {
      EXPECT_EQ(err, nullptr) << base::ErrorText(err);
      EXPECT_EQ(got, k.want.substr(1));
    } else {
      ExpectErrText(err, k.want);
      // A Retry-After value gives its own text, yet the error still matches ErrRateLimited.
      if (k.want.starts_with("llm: 调用太频繁")) {
        EXPECT_TRUE(base::Is(err, ErrRateLimited));
      }
    }
    // Reset clears the log before each case, so the count is this case's requests alone.
    EXPECT_EQ(srv_.Requests().size(), 1u) << "no error is retried";
  }
}

TEST_F(ServiceTest, StoredLoginIsExchangedBeforeTheFirstCall) {
  struct Case {
    const char* name;
    std::string refreshAnswer;
    std::string wantStored;
    bool saved;
  };
  // A rotated refresh token replaces the stored one and is saved; without one the stored token
  // stays and nothing is written.
  const Case cases[] = {
      {"rotated refresh token is saved", R"({"access_token":"at1","refresh_token":"rt2"})", "rt2", true},
      {"no new refresh token: kept, not saved", R"({"access_token":"at1"})", "rt1", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.Reset();
    RemoveConfigFile();
    cfg_->CorvexRefreshToken = "rt1";
    cfg_->CorvexEmail = "a@b.c";
    srv_.Script("/v1/auth/refresh", Reply::Json(200, k.refreshAnswer));
    srv_.SetDefault(Reply::Json(200, R"({"english":"Hi.","chinese":"嗨"})"));
    auto c = Client();
    // The access token lives only in the client, so a new client must refresh before its first
    // call.
    EXPECT_EQ(c->AccessToken(), "") << "a new instance holds no token";
    BothResult b = c->Both(Ctx(), "hi");
    EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
    EXPECT_EQ(b.english, "Hi.");
    // The second call reuses at1, so there is one refresh for two grammar requests.
    b = c->Both(Ctx(), "hi");  // the token is kept: no second refresh
    EXPECT_EQ(b.err, nullptr);

    std::vector<std::string> paths;
    auto reqs = Paths(&paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/v1/auth/refresh", "/v1/grammar/both", "/v1/grammar/both"}));
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].body, "{\"refresh_token\":\"rt1\"}");
    // The refresh is an account call, so it carries no device id, while the grammar requests do.
    EXPECT_FALSE(reqs[0].HasHeader("X-Device-Id")) << "an account call";
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer at1");
    EXPECT_EQ(reqs[2].Header("Authorization"), "Bearer at1");
    EXPECT_EQ(reqs[1].Header("X-Device-Id"), cfg_->CorvexDeviceID);
    EXPECT_EQ(c->AccessToken(), "at1");
    EXPECT_EQ(StoredRefreshToken(), k.wantStored);
    EXPECT_EQ(cfg_->CorvexEmail, "a@b.c");
    // The file exists only when something new was saved, as the file was removed at the start of
    // the case.
    EXPECT_EQ(fs::exists(ConfigFile()), k.saved);
    if (k.saved) {
      EXPECT_EQ(SavedConfig().value("corvex_refresh_token", ""), k.wantStored);
    }
  }
}

TEST_F(ServiceTest, RejectedRefreshForgetsTheLogin) {
  cfg_->CorvexRefreshToken = "rt1";
  cfg_->CorvexEmail = "a@b.c";
  // The refresh is refused, so no grammar request is ever sent.
  srv_.Script("/v1/auth/refresh", Reply::Json(401, R"({"error":{"code":"AUTH_003"}})"));
  auto c = Client();
  BothResult b = c->Both(Ctx(), "hi");
  EXPECT_EQ(b.err, ErrLoginExpired);
  std::vector<std::string> paths;
  Paths(&paths);
  // The refresh is the only request made; the call then ends with ErrLoginExpired.
  EXPECT_EQ(paths, std::vector<std::string>{"/v1/auth/refresh"}) << "no grammar request";
  EXPECT_EQ(StoredRefreshToken(), "");
  json saved = SavedConfig();
  // The refresh token is cleared in the saved file while the email stays.
  EXPECT_EQ(saved.value("corvex_refresh_token", "x"), "");
  EXPECT_EQ(saved.value("corvex_email", ""), "a@b.c");
  // The next call is anonymous.
  srv_.SetDefault(Reply::Json(200, R"({"english":"Hi."})"));
  EXPECT_EQ(c->Both(Ctx(), "hi").err, nullptr);
  auto reqs = srv_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].HasHeader("Authorization"));
}

// A client that the user has replaced by saving another provider (a request
// or the start-up refresh still on its way) sends nothing: neither the
// service's tokens nor the text go to the address the record names now.
TEST_F(ServiceTest, ClientOfAProviderNoLongerSavedSendsNothing) {
  cfg_->CorvexRefreshToken = "rt1";
  // The default reply carries both access_token and english, so the same answer can serve the
  // refresh and the grammar call.
  srv_.SetDefault(Reply::Json(200, R"({"access_token":"at1","english":"Hi."})"));
  auto c = Client();
  {
    std::lock_guard<config::RecordLock> lock(cfg_->mu);
    // The record now names the second catalogue provider while the client was built for loopback;
    // every call then refuses to send and names the change.
    cfg_->BaseURL = config::Providers[1].BaseURL;  // the user saved DeepSeek
  }
  ExpectErrText(c->Warmup(Ctx()), "llm: 配置已改为其他服务商，请求未发送");
  ExpectErrText(c->Both(Ctx(), "hi").err, "llm: 配置已改为其他服务商，请求未发送");
  ExpectErrText(c->Analyze(Ctx(), "hi").err, "llm: 配置已改为其他服务商，请求未发送");
  EXPECT_EQ(srv_.Requests().size(), 0u);
  // Nothing was sent, and the stored login is left for when the service is chosen again.
  EXPECT_EQ(StoredRefreshToken(), "rt1") << "the login stays for the service";

  // Back on the address it was built for, it serves again.
  {
    std::lock_guard<config::RecordLock> lock(cfg_->mu);
    // Back on the address the client was built for, calls go out again, starting with the refresh.
    cfg_->BaseURL = srv_.BaseURL() + "/v1";
  }
  EXPECT_EQ(c->Both(Ctx(), "hi").err, nullptr);
}

TEST_F(ServiceTest, RefreshFailureKeepsTheLoginStored) {
  cfg_->CorvexRefreshToken = "rt1";
  // A refresh failure that is not a rejection reports the service's code and message and keeps the
  // login.
  srv_.Script("/v1/auth/refresh", Reply::Json(503, R"({"error":{"code":"DOWN","message":"维护中"}})"));
  auto c = Client();
  ExpectErrText(c->Analyze(Ctx(), "x").err, "llm: 续签失败(DOWN): 维护中");
  EXPECT_EQ(StoredRefreshToken(), "rt1");
  // The record was not changed, so nothing is saved.
  EXPECT_FALSE(fs::exists(ConfigFile()));
  EXPECT_EQ(srv_.Requests().size(), 1u);
}

TEST_F(ServiceTest, ExpiredAccessTokenIsRenewedAndTheTextSentOnceMore) {
  cfg_->CorvexRefreshToken = "rt1";
  // Two scripted refreshes answer the start-up exchange and the renewal after the 401 in turn; the
  // second rotates the refresh token.
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at2","refresh_token":"rt2"})"));
  srv_.Script("/v1/grammar/analyze", Reply::Json(401, R"({"error":{"code":"AUTH_002","message":"expired"}})"));
  srv_.Script("/v1/grammar/analyze", Reply::Json(200, R"({"text":"second"})"));
  auto c = Client();
  AnalyzeResult a = c->Analyze(Ctx(), "same text");
  EXPECT_EQ(a.err, nullptr) << base::ErrorText(a.err);
  EXPECT_EQ(a.text, "second");

  std::vector<std::string> paths;
  auto reqs = Paths(&paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/auth/refresh", "/v1/grammar/analyze", "/v1/auth/refresh",
                                             "/v1/grammar/analyze"}));
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer at1");
  EXPECT_EQ(reqs[3].Header("Authorization"), "Bearer at2");
  // The resend carries the same body, sent with the renewed token.
  EXPECT_EQ(reqs[1].body, reqs[3].body);
  // A resend counts as a new request, with its own id.
  EXPECT_NE(reqs[1].Header("X-Request-Id"), reqs[3].Header("X-Request-Id")) << "the resend gets a new id";
  EXPECT_TRUE(LooksLikeV4(reqs[3].Header("X-Request-Id")));
  EXPECT_EQ(reqs[3].Header("X-Device-Id"), cfg_->CorvexDeviceID);
  EXPECT_EQ(StoredRefreshToken(), "rt2");
}

TEST_F(ServiceTest, ASecondRejectionEndsTheCallWithoutAThirdRequest) {
  cfg_->CorvexRefreshToken = "rt1";
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at2"})"));
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at3"})"));
  // Every grammar request is rejected with AUTH_002; after one renewal and one resend the call
  // gives up, so exactly two grammar requests are made and the third refresh answer is never used.
  srv_.SetDefault(Reply::Json(401, R"({"error":{"code":"AUTH_002"}})"));
  auto c = Client();
  AnalyzeResult a = c->Analyze(Ctx(), "x");
  EXPECT_EQ(a.text, "");
  ExpectErrText(a.err, "llm: 续签后的令牌仍被拒绝");
  int grammar = 0;
  for (const auto& r : srv_.Requests()) grammar += r.target == "/v1/grammar/analyze";
  EXPECT_EQ(grammar, 2);
}

TEST_F(ServiceTest, RejectionWithAnotherCodeClearsTheStoredLogin) {
  cfg_->CorvexRefreshToken = "rt1";
  cfg_->CorvexEmail = "a@b.c";
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
  // A 401 with a code other than AUTH_002 is not retried; the login is dropped instead.
  srv_.Script("/v1/grammar/both", Reply::Json(401, R"({"error":{"code":"AUTH_009","message":"revoked"}})"));
  auto c = Client();
  EXPECT_EQ(c->Both(Ctx(), "x").err, ErrLoginExpired);
  EXPECT_EQ(c->AccessToken(), "");
  // The refresh token is cleared in the record as well as the access token in the client.
  EXPECT_EQ(StoredRefreshToken(), "");
  json saved = SavedConfig();
  EXPECT_EQ(saved.value("corvex_refresh_token", "x"), "");
  EXPECT_EQ(saved.value("corvex_email", ""), "a@b.c");

  srv_.SetDefault(Reply::Json(200, R"({"english":"Hi."})"));
  EXPECT_EQ(c->Both(Ctx(), "x").err, nullptr);
  auto reqs = srv_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The request after the drop goes out without any token: refresh, rejected call, anonymous call.
  EXPECT_EQ(reqs[2].target, "/v1/grammar/both");
  EXPECT_FALSE(reqs[2].HasHeader("Authorization")) << "anonymous from now on";
}

TEST_F(ServiceTest, ConcurrentNeedsRefreshOnce) {
  cfg_->CorvexRefreshToken = "rt1";
  Reply slowRefresh = Reply::Json(200, R"({"access_token":"at1"})");
  // The refresh is held for 300 ms, so Warmup and Both both need a token while it is still
  // running.
  slowRefresh.delay_ms = 300;
  srv_.Script("/v1/auth/refresh", slowRefresh);
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"unexpected"})"));
  srv_.SetDefault(Reply::Json(200, R"({"english":"Hi."})"));
  auto c = Client();
  // Warmup and Both run at once; only one refresh may reach the server, and the unexpected second
  // answer must stay unused.
  auto warm = std::async(std::launch::async, [&] { return c->Warmup(Ctx()); });
  BothResult b = c->Both(Ctx(), "x");
  EXPECT_EQ(warm.get(), nullptr);
  EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
  int refreshes = 0;
  for (const auto& r : srv_.Requests()) {
    refreshes += r.target == "/v1/auth/refresh";
    if (r.target == "/v1/grammar/both") {
      EXPECT_EQ(r.Header("Authorization"), "Bearer at1");
    }
  }
  // A single refresh served both callers, and the grammar request carried its token.
  EXPECT_EQ(refreshes, 1);

  // A rejected token that was already replaced is not refreshed again.
  EXPECT_EQ(c->refreshFor(Ctx(), "older"), nullptr);
  EXPECT_EQ(srv_.Requests().size(), 2u);
  // With a token held, Warmup sends nothing.
  EXPECT_EQ(c->Warmup(Ctx()), nullptr) << "a token is held: nothing to do";
  EXPECT_EQ(srv_.Requests().size(), 2u);
}

// An anonymous request answered "AUTH_002": it refreshes with whatever is
// stored (here nothing), unless another task has meanwhile obtained a token,
// which the one resend then carries without a refresh of its own.
TEST_F(ServiceTest, TokenRejectedOnAnAnonymousRequest) {
  struct Case {
    const char* name;
    bool warmupMeanwhile;
    std::string refreshBody;
  };
  // Both cases record the same three paths; only the refresh body differs, showing whether the
  // call itself refreshed with the empty stored token or Warmup did so with rt1.
  const Case cases[] = {
      {"refresh with the empty stored token", false, "{\"refresh_token\":\"\"}"},
      {"another task renewed meanwhile: no second refresh", true, "{\"refresh_token\":\"rt1\"}"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.Reset();
    {
      std::lock_guard<config::RecordLock> lock(cfg_->mu);
      cfg_->CorvexRefreshToken.clear();
    }
    // The anonymous request is held for 300 ms, leaving time for Warmup to get a token before the
    // rejection arrives.
    Reply rejected = Reply::Json(401, R"({"error":{"code":"AUTH_002"}})");
    rejected.delay_ms = 300;
    srv_.Script("/v1/grammar/both", rejected);
    srv_.Script("/v1/grammar/both", Reply::Json(200, R"({"english":"Second."})"));
    srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
    srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"unexpected"})"));
    auto c = Client();
    auto call = std::async(std::launch::async, [&] { return c->Both(Ctx(), "same text"); });
    if (k.warmupMeanwhile) {
      // Waits until the grammar request has reached the server, so Warmup runs while it is still
      // pending.
      ASSERT_TRUE(srv_.WaitForRequests(1));
      {
        std::lock_guard<config::RecordLock> lock(cfg_->mu);
        cfg_->CorvexRefreshToken = "rt1";
      }
      EXPECT_EQ(c->Warmup(Ctx()), nullptr);
    }
    BothResult b = call.get();
    EXPECT_EQ(b.err, nullptr) << base::ErrorText(b.err);
    EXPECT_EQ(b.english, "Second.");

    std::vector<std::string> paths;
    auto reqs = Paths(&paths);
    // In both cases there is one refresh and one resend carrying at1, and the resend's body
    // repeats the first.
    EXPECT_EQ(paths, (std::vector<std::string>{"/v1/grammar/both", "/v1/auth/refresh", "/v1/grammar/both"}));
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
    EXPECT_EQ(reqs[1].body, k.refreshBody);
    EXPECT_EQ(reqs[2].Header("Authorization"), "Bearer at1");
    EXPECT_EQ(reqs[2].body, reqs[0].body);
    EXPECT_EQ(c->AccessToken(), "at1");
  }
}

TEST_F(ServiceTest, RejectedRefreshLeavesANewerLoginInPlace) {
  cfg_->CorvexRefreshToken = "old";
  // The refusal is held for 400 ms, so a new login can be stored while the old token is being
  // refused.
  Reply slow = Reply::Json(401, R"({"error":{"code":"AUTH_003"}})");
  slow.delay_ms = 400;
  srv_.Script("/v1/auth/refresh", slow);
  auto c = Client();
  auto warm = std::async(std::launch::async, [&] { return c->Warmup(Ctx()); });
  ASSERT_TRUE(srv_.WaitForRequests(1));
  {
    // A login stores its refresh token while the old one is being refused.
    std::lock_guard<config::RecordLock> lock(cfg_->mu);
    // The new token arrives during the refusal; the rejected refresh must not clear it.
    cfg_->CorvexRefreshToken = "new";
  }
  EXPECT_EQ(warm.get(), ErrLoginExpired);
  // The record keeps "new", and the saved file holds it too.
  EXPECT_EQ(StoredRefreshToken(), "new");
  EXPECT_EQ(SavedConfig().value("corvex_refresh_token", ""), "new");
}

TEST_F(ServiceTest, ClearLoginAndWarmupWithoutLogin) {
  auto c = Client();
  // With no refresh token stored, Warmup fails at once without sending anything.
  EXPECT_EQ(c->Warmup(Ctx()), ErrLoginExpired) << "nothing stored";
  EXPECT_TRUE(srv_.Requests().empty());

  cfg_->CorvexRefreshToken = "rt1";
  cfg_->CorvexEmail = "a@b.c";
  srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
  EXPECT_EQ(c->Warmup(Ctx()), nullptr);
  EXPECT_EQ(c->AccessToken(), "at1");
  RemoveConfigFile();
  // The file was removed just before, so what SavedConfig reads below was written by ClearLogin.
  c->ClearLogin();
  EXPECT_EQ(c->AccessToken(), "");
  EXPECT_EQ(cfg_->CorvexRefreshToken, "");
  EXPECT_EQ(cfg_->CorvexEmail, "");
  // ClearLogin drops the access token, the refresh token and the email but keeps the device id, in
  // memory and on disk.
  EXPECT_EQ(cfg_->CorvexDeviceID, "0123456789abcdef0123456789abcdef");
  json saved = SavedConfig();
  EXPECT_EQ(saved.value("corvex_refresh_token", "x"), "");
  EXPECT_EQ(saved.value("corvex_email", "x"), "");
  EXPECT_EQ(saved.value("corvex_device_id", ""), "0123456789abcdef0123456789abcdef");
}

TEST_F(ServiceTest, CallersDeadlineEndsAStalledExchange) {
  // As for the chat client: with no answer the error gets the request-failure prefix; when the
  // body stalls the deadline error comes back itself.
  for (Reply::Mode mode : {Reply::Mode::Stall, Reply::Mode::StallInBody}) {
    const bool noAnswer = mode == Reply::Mode::Stall;
    SCOPED_TRACE(noAnswer ? "no answer" : "body never ends");
    srv_.Reset();
    Reply stall = Reply::Json(200, R"({"english":"Hi."})");
    stall.mode = mode;
    srv_.SetDefault(stall);
    auto c = Client();
    auto t0 = Clock::now();
    BothResult b = c->Both(Ctx(300ms), "x");
    EXPECT_LT(Seconds(Clock::now() - t0), 3.0);
    EXPECT_TRUE(base::Is(b.err, base::ErrDeadlineExceeded)) << base::ErrorText(b.err);
    if (noAnswer) {
      ExpectErrText(b.err, "llm: 请求失败: …");
    } else {
      // A body read cut off by the deadline gives base::ErrDeadlineExceeded itself, not a wrapped
      // copy.
      EXPECT_EQ(b.err, base::ErrDeadlineExceeded) << "a failed read goes back unchanged: "
                                                  << base::ErrorText(b.err);
    }
  }
}

TEST_F(ServiceTest, ConfiguredProxyServesGrammarRequestsOnly) {
  std::string proxy = srv_.StartProxy();
  struct Case {
    const char* name;
    std::string configured;  // the client's proxy text
    bool environment;        // HTTP_PROXY names the proxy meanwhile
    bool refreshVia, grammarVia;
    const char* err = nullptr;  // the grammar call's error; it then sends nothing
  };
  // The refresh never passes through the configured proxy; it goes direct even when the
  // environment names a proxy, since the server is this machine; the grammar call uses the
  // configured proxy or fails naming proxy_url.
  const Case cases[] = {
      {"configured proxy: grammar requests only", proxy, false, false, true},
      // Without its scheme the text still names the proxy; the account calls
      // would follow the environment's proxy, but not to this machine's own
      // server.
      {"proxy text without scheme and an environment proxy", proxy.substr(7), true, false, true},
      {"unusable proxy text", "http://127.0.0.1:80x", true, false, false,
       "invalid proxy address in proxy_url: invalid URL: invalid port after host"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.Reset();
    {
      std::lock_guard<config::RecordLock> lock(cfg_->mu);
      cfg_->CorvexRefreshToken = "rt1";
    }
    srv_.Script("/v1/auth/refresh", Reply::Json(200, R"({"access_token":"at1"})"));
    srv_.SetDefault(Reply::Json(200, R"({"english":"Hi."})"));
    auto c = Client(k.configured);
    // Set after the client is built and before the call, so the refresh made inside Both sees the
    // environment's proxy.
    if (k.environment) {
      SetEnv("HTTP_PROXY", proxy);
      SetEnv("http_proxy", proxy);
    }
    base::Error err = c->Both(Ctx(), "x").err;
    // Cleared at once after the call, so it cannot reach later cases or tests.
    SetEnv("HTTP_PROXY", "");
    SetEnv("http_proxy", "");
    auto reqs = srv_.Requests();
    ASSERT_GE(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/v1/auth/refresh");
    // Via marks a request that passed through the proxy; the refresh must show it only when
    // refreshVia says so, and in every case here it does not.
    EXPECT_EQ(reqs[0].Header("Via").find("tinyproxy") != std::string::npos, k.refreshVia)
        << "account calls ignore the configured proxy and follow the environment's";
    if (k.err) {
      const std::string text = base::ErrorText(err);
      EXPECT_EQ(text.rfind("llm: 请求失败: Post \"", 0), 0u) << text;
      EXPECT_NE(text.find(std::string("/v1/grammar/both\": ") + k.err), std::string::npos) << text;
      // A proxy text that fails to parse sends no grammar request; only the refresh reached the
      // server.
      EXPECT_EQ(reqs.size(), 1u) << "the grammar request went out directly";
      continue;
    }
    EXPECT_EQ(err, nullptr) << base::ErrorText(err);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/v1/grammar/both");
    EXPECT_EQ(reqs[1].Header("Via").find("tinyproxy") != std::string::npos, k.grammarVia);
  }
}

TEST_F(ServiceTest, WaitingCorrectionIsReplacedByAnAnalysis) {
  // The first analysis is held for 800 ms, long enough for a correction to queue and then be
  // replaced while it runs.
  Reply slow = Reply::Json(200, R"({"text":"first"})");
  slow.delay_ms = 800;
  srv_.Script("/v1/grammar/analyze", slow);
  srv_.Script("/v1/grammar/analyze", Reply::Json(200, R"({"text":"third"})"));
  auto c = Client();
  auto first = std::async(std::launch::async, [&] { return c->Analyze(Ctx(), "1"); });
  ASSERT_TRUE(srv_.WaitForRequests(1));
  // Both queues behind the running analysis; 200 ms later Analyze arrives and takes its place, so
  // Both and Analyze share one gate.
  auto second = std::async(std::launch::async, [&] { return c->Both(Ctx(), "2"); });
  std::this_thread::sleep_for(200ms);  // the correction is waiting before the analysis comes
  auto third = std::async(std::launch::async, [&] { return c->Analyze(Ctx(), "3"); });
  // The replaced correction is answered while the first call still runs, with ErrSuperseded.
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get().err, ErrSuperseded);
  EXPECT_EQ(first.get().text, "first");
  EXPECT_EQ(third.get().text, "third");
  // Only the first and third calls reach the server; the replaced correction never sends.
  EXPECT_EQ(srv_.Requests().size(), 2u);
}

}  // namespace
}  // namespace llm
