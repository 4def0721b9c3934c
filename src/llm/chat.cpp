// The chat-completions client for OpenAI-compatible providers, and the
// parsing of the combined English/Chinese answer that both clients share.
#include "base/format.h"
#include "base/json.h"
#include "base/utf8.h"
#include "config/config.h"
#include "config/hosts.h"
#include "llm/llm_internal.h"
#include "net/url.h"

namespace llm {

const std::string bothPrompt =
    "You are a bilingual writing assistant. The user gives a sentence in English or Chinese.\n"
    "- If the input is English: correct its grammar, spelling and punctuation, then translate "
    "the corrected sentence into natural Chinese.\n"
    "- If the input is Chinese: translate it into natural English.\n"
    "Output ONLY a JSON object with two fields, no markdown, no commentary:\n"
    "{\"english\": \"<corrected English sentence, or the English translation for Chinese "
    "input>\", \"chinese\": \"<natural Chinese translation of the English input, or the "
    "original Chinese input unchanged>\"}";

const std::string analyzePrompt =
    "你是一名英语老师。如果用户的句子有语法错误，用一句简短的话指出，然后给出自然地道的版本，"
    "再简要解释关键语法点（简洁）。\n\n"
    "重点关注动词：检查谓语动词的形式——原形、-ing、-ed——以及它的时态。说明正确形式及其原因。\n\n"
    "只输出这三个部分。 ";

namespace {

constexpr int kBothMaxTokens = 768;
constexpr int kAnalyzeMaxTokens = 512;
const char* const kDefaultModel = "deepseek-flash";

std::string TrimRightSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Strips every ", ' and ` from both ends, in any mix.
std::string_view TrimQuotes(std::string_view s) {
  auto quote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
  while (!s.empty() && quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && quote(s.back())) s.remove_suffix(1);
  return s;
}

// True when body is a JSON array whose first element is an object with an
// "error" object; *message is then its message ("" when it has none).
bool errorInArray(std::string_view body, std::string* message) {
  std::string text;
  bool present = false;
  jsonin::Record error("chatError");
  error.Str("message", &text);
  jsonin::Record first("chatResponse");
  first.Object("error", &error, &present);
  if (jsonin::DecodeArray(body, [&](std::size_t i) { return i == 0 ? &first : nullptr; }) || !present) {
    return false;
  }
  *message = std::move(text);
  return true;
}

}  // namespace

net::ProxySetting mustParseURL(const std::string& proxyURL) { return net::ProxyFromConfig(proxyURL); }

std::string chatRequestBody(const std::string& model, const std::string& systemPrompt,
                            const std::string& text, int maxTokens, config::ReasoningOff off) {
  using config::ReasoningOff;
  std::string messages = base::JsonArray({
      base::JsonObject().Str("role", "system").Str("content", systemPrompt).Compact(),
      base::JsonObject().Str("role", "user").Str("content", text).Compact(),
  });
  base::JsonObject body;
  body.Str("model", model).Raw("messages", std::move(messages)).Float("temperature", 0.1).Bool("stream", false);
  const bool thinkingDisabled = off == ReasoningOff::ThinkingDisabled;
  if (thinkingDisabled) body.Raw("thinking", base::JsonObject().Str("type", "disabled").Compact());
  body.Int("max_tokens", maxTokens);
  if (thinkingDisabled) body.Str("reasoning_effort", "minimal");
  if (off == ReasoningOff::EffortNone) body.Str("reasoning_effort", "none");
  return body.Compact();
}

std::shared_ptr<Client> New(std::string apiKey, std::string baseURL, std::string model,
                            const std::string& proxyURL, std::chrono::milliseconds interval, Notice notice) {
  std::shared_ptr<Client> c(new Client());
  net::Options opts;
  opts.proxy = mustParseURL(proxyURL);
  opts.timeout = net::kDefaultTimeout;
  c->hc_ = net::NewClient(opts);
  // The empty test comes first: a base URL of only "/" ends up empty.
  if (baseURL.empty()) baseURL = std::string(config::kDeepSeekBaseURL);
  c->baseURL_ = TrimRightSlashes(std::move(baseURL));
  c->reasoningOff_ = config::ReasoningOffFor(c->baseURL_);
  c->notice_ = std::move(notice);
  c->model_ = model.empty() ? std::string(kDefaultModel) : std::move(model);
  c->apiKey_ = std::move(apiKey);
  c->gate_ = newGate(interval);
  return c;
}

BothResult Client::Both(const base::Context& ctx, const std::string& text) {
  gateResult r = complete(ctx, bothPrompt, text, kBothMaxTokens);
  if (r.err) return BothResult{"", "", r.err};
  return parseBothJSON(r.a);
}

AnalyzeResult Client::Analyze(const base::Context& ctx, const std::string& text) {
  gateResult r = complete(ctx, analyzePrompt, text, kAnalyzeMaxTokens);
  return AnalyzeResult{std::move(r.a), r.err};
}

gateResult Client::complete(const base::Context& ctx, const std::string& systemPrompt,
                            const std::string& text, int maxTokens) {
  if (apiKey_.empty()) return gateResult{"", "", base::NewError("llm: api_key 未配置")};
  // The call runs on the pacing thread while this caller waits in submit, so
  // the references stay valid for as long as the call runs.
  gateResult r = gate_->submit(ctx, [this, &systemPrompt, &text, maxTokens](const base::Context& c) {
    AnalyzeResult a = doComplete(c, systemPrompt, text, maxTokens);
    return gateResult{std::move(a.text), "", a.err};
  });
  // The key this client sent never leaves it in an error, whatever key the
  // record holds by the time the error is logged.
  r.err = base::MaskError(r.err, {apiKey_});
  return r;
}

AnalyzeResult Client::doComplete(const base::Context& ctx, const std::string& systemPrompt,
                                 const std::string& text, int maxTokens) {
  net::Request req;
  req.method = "POST";
  req.url = baseURL_ + "/chat/completions";
  // The parser's error quotes nothing of the URL, which may hold a user
  // name and password; the text names the setting instead.
  const base::Result<net::URL> url = net::ParseURL(req.url);
  if (url.err) return {"", base::Wrap("llm: base_url 无效: %w", url.err)};
  const config::ReasoningOff off = reasoningRefused_ ? config::ReasoningOff::NotSent : reasoningOff_;
  req.has_body = true;
  req.body = chatRequestBody(model_, systemPrompt, text, maxTokens, off);
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey_}};

  net::Response resp;
  base::Error err = hc_->Do(ctx, req, &resp);
  // A server that knows neither member, or a model that cannot stop
  // thinking, refuses them with 400. The request goes once more at once
  // without them, within the same deadline and the same turn of the gate;
  // once such a resend is answered 200 the members are dropped for good.
  if (resp.status == 400 && off != config::ReasoningOff::NotSent) {
    req.body = chatRequestBody(model_, systemPrompt, text, maxTokens, config::ReasoningOff::NotSent);
    resp = net::Response{};
    err = hc_->Do(ctx, req, &resp);
    if (resp.status == 200 && !reasoningRefused_.exchange(true) && notice_) {
      notice_(base::Format("llm: %q 拒绝了关闭推理的参数，此后的请求不再携带", url.value.host));
    }
  }
  if (err) {
    // With a status the answer had arrived and reading its body failed:
    // that error goes back unchanged.
    if (resp.status != 0) return {"", err};
    return {"", base::Wrap("llm: 请求失败: %w", err)};
  }

  auto decodeFailed = [&](const base::Error& err) {
    return AnalyzeResult{"", base::Wrap(base::Format("llm: 解析响应失败(%d): %%w", resp.status), err)};
  };
  // chatResponse: {"choices": [{"message": {"role", "content"}}], "error": {"message"}}.
  // Only the first choice's content is kept; the others are type-checked.
  std::string firstContent, otherContent, role, errMessage;
  jsonin::Record firstMessage("chatMessage"), otherMessage("chatMessage");
  firstMessage.Str("role", &role).Str("content", &firstContent);
  otherMessage.Str("role", &role).Str("content", &otherContent);
  jsonin::Record firstChoice("choice"), otherChoice("choice");
  firstChoice.Object("message", &firstMessage);
  otherChoice.Object("message", &otherMessage);
  jsonin::Record apiErrRec("chatError");
  apiErrRec.Str("message", &errMessage);
  bool apiErr = false;
  std::size_t choices = 0;
  jsonin::Record top("chatResponse");
  top.Array("choices", [&](std::size_t i) { return i == 0 ? &firstChoice : &otherChoice; }, &choices)
      .Object("error", &apiErrRec, &apiErr);
  if (base::Error decodeErr = jsonin::Decode(resp.body, top)) {
    // Gemini answers a failure as an array of one such object:
    // [{"error":{"code":400,"message":"…","status":"INVALID_ARGUMENT"}}].
    if (resp.status == 200 || !errorInArray(resp.body, &errMessage)) return decodeFailed(decodeErr);
    apiErr = true;
  }

  if (apiErr) {
    return {"", base::NewError(base::Format("llm: 服务错误: %s", base::OutsideText(errMessage, {apiKey_})))};
  }
  if (choices == 0 || firstContent.empty()) {
    return {"", base::NewError("llm: 空响应")};
  }
  // White space first, then quotes and backticks; white space is not trimmed again.
  return {std::string(TrimQuotes(base::TrimSpace(firstContent))), nullptr};
}

BothResult parseBothJSON(const std::string& answer) {
  std::string s(base::TrimSpace(answer));
  if (s.starts_with("```")) {
    if (auto nl = s.find('\n'); nl != std::string::npos) s.erase(0, nl + 1);
    if (auto fence = s.rfind("```"); fence != std::string::npos) s.erase(fence);
    s = std::string(base::TrimSpace(s));
  }
  auto a = s.find('{');
  auto b = s.rfind('}');
  if (a == std::string::npos || b == std::string::npos || b <= a) {
    return {"", "", base::NewError("llm: 合并响应非 JSON")};
  }
  auto parseFailed = [](const base::Error& err) {
    return BothResult{"", "", base::Wrap("llm: 合并响应解析失败: %w", err)};
  };
  std::string en, zh;
  jsonin::Record rec("object");
  rec.Str("english", &en).Str("chinese", &zh);
  if (base::Error err = jsonin::Decode(std::string_view(s).substr(a, b - a + 1), rec)) return parseFailed(err);
  en = std::string(base::TrimSpace(en));
  zh = std::string(base::TrimSpace(zh));
  if (en.empty()) return {"", "", base::NewError("llm: 合并响应缺少英文")};
  return {std::move(en), std::move(zh), nullptr};
}

}  // namespace llm
