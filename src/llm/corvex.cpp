// The Corvex service client: grammar calls through the pacing gate, the
// service's status codes mapped to the fixed errors, and the login tokens
// (access token in memory, refresh token in the shared record).
#include <cerrno>
#include <cstdlib>

#include "base/format.h"
#include "base/json.h"
#include "base/utf8.h"
#include "config/config.h"
#include "llm/llm_internal.h"

namespace llm {

namespace {

// A call whose resend after a token refresh was rejected the same way again.
base::Error ErrStillRejected() { return base::NewError("llm: 续签后的令牌仍被拒绝"); }

// A client that is no longer the one the record selects (the user saved
// another provider while a request or the start-up refresh was still on its
// way): it sends nothing, so the service's tokens and the user's text never
// go to the address the record names now.
base::Error ErrServiceNotSelected() {
  return base::NewError("llm: 配置已改为其他服务商，请求未发送");
}

// A decimal integer with an optional sign that fits 64 bits, as in "30" or "+30".
bool ParseDecimal(const std::string& s, long long* out) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || end != s.c_str() + s.size()) return false;
  *out = v;
  return true;
}

}  // namespace

base::Error rateLimitErr(const net::Response& resp, const std::vector<std::string>& secrets) {
  std::string after = resp.Header("Retry-After");
  if (after.empty()) return ErrRateLimited;
  long long secs = 0;
  if (ParseDecimal(after, &secs)) {
    return base::Wrap(base::Format("%%w (retry_after=%ds)", secs), ErrRateLimited);
  }
  return base::Wrap("%w (retry_after=" + base::OutsideText(after, secrets) + ")", ErrRateLimited);
}

std::shared_ptr<GrammarClient> NewGrammarClient(std::shared_ptr<config::Config> cfg,
                                                const std::string& proxyURL,
                                                std::chrono::milliseconds interval) {
  std::shared_ptr<GrammarClient> c(new GrammarClient());
  c->cfg_ = std::move(cfg);
  {
    std::lock_guard<config::RecordLock> lock(c->cfg_->mu);
    c->builtBaseURL_ = c->cfg_->BaseURL;
  }
  net::Options opts;
  opts.proxy = mustParseURL(proxyURL);
  opts.timeout = net::kDefaultTimeout;
  c->hc_ = net::NewClient(opts);
  c->gate_ = newGate(interval);
  return c;
}

BothResult GrammarClient::Both(const base::Context& ctx, const std::string& text) {
  AnalyzeResult r = run(ctx, "both", text);
  if (r.err) return BothResult{"", "", r.err};
  return parseBothJSON(r.text);
}

AnalyzeResult GrammarClient::Analyze(const base::Context& ctx, const std::string& text) {
  return run(ctx, "analyze", text);
}

AnalyzeResult GrammarClient::run(const base::Context& ctx, const std::string& kind,
                                 const std::string& text) {
  // The caller waits in submit while the call runs on the pacing thread.
  gateResult r = gate_->submit(ctx, [this, &kind, &text](const base::Context& c) {
    AnalyzeResult a = doRun(c, kind, text);
    return gateResult{std::move(a.text), "", a.err};
  });
  return AnalyzeResult{std::move(r.a), r.err};
}

AnalyzeResult GrammarClient::doRun(const base::Context& ctx, const std::string& kind,
                                   const std::string& text) {
  // The access tokens sent: no error of this call shows them, whatever
  // token the client holds by the time the error is logged.
  std::vector<std::string> sent;
  auto masked = [&sent](const base::Error& err) { return base::MaskError(err, sent); };
  // At most two requests: the second only after a refresh asked for a resend.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string token = currentToken();
    if (token.empty()) {
      bool stored;
      {
        std::lock_guard<config::RecordLock> lock(cfg_->mu);
        stored = !cfg_->CorvexRefreshToken.empty();
      }
      if (stored) {
        if (base::Error err = ensureToken(ctx)) return {"", masked(err)};
        token = currentToken();
      }
    }
    sent.push_back(token);
    PostResult r = postGrammar(ctx, kind, text, token);
    if (!r.retry) return {std::move(r.answer), masked(r.err)};
  }
  return {"", ErrStillRejected()};
}

GrammarClient::PostResult GrammarClient::postGrammar(const base::Context& ctx, const std::string& kind,
                                                     const std::string& text,
                                                     const std::string& accessToken) {
  std::string body = base::JsonObject().Str("text", text).Compact();
  std::string baseURL;
  if (!selectedBaseURL(&baseURL)) return {"", false, ErrServiceNotSelected()};
  std::string deviceID = EnsureDeviceID(*cfg_);
  frameResult f = sendFrame(*hc_, ctx, baseURL, "POST", "/grammar/" + kind, body, accessToken,
                            {{"X-Device-Id", deviceID}});
  if (f.err) return {"", false, f.err};
  const net::Response& resp = f.resp;

  switch (resp.status) {
    case 200: {
      if (kind == "both") {
        std::string english;
        jsonin::Record rec("grammarResponse");
        rec.Str("english", &english);
        base::Error err = jsonin::Decode(resp.body, rec);
        if (err || base::TrimSpace(english).empty()) return {"", false, base::NewError("llm: 空响应")};
        return {std::string(base::TrimSpace(resp.body)), false, nullptr};
      }
      std::string answer;
      jsonin::Record rec("grammarResponse");
      rec.Str("text", &answer);
      if (base::Error err = jsonin::Decode(resp.body, rec)) {
        return {"", false, base::Wrap("llm: 解析响应失败: %w", err)};
      }
      std::string_view trimmed = base::TrimSpace(answer);
      if (trimmed.empty()) return {"", false, base::NewError("llm: 空响应")};
      return {std::string(trimmed), false, nullptr};
    }
    case 401: {
      apiError e = decodeAPIError(resp.body);
      if (e.code == "AUTH_002") {
        if (base::Error err = refreshFor(ctx, accessToken)) return {"", false, err};
        return {"", true, nullptr};
      }
      clearLoginState();
      return {"", false, ErrLoginExpired};
    }
    case 402:
      return {"", false, ErrInsufficientBalance};
    case 429:
      return {"", false, rateLimitErr(resp, {accessToken})};
    default:
      break;
  }
  apiError e = decodeAPIError(resp.body);
  if (resp.status == 403 && e.code == "TRIAL_001") return {"", false, ErrTrialExhausted};
  // The code, the message and the status line are the service's own words:
  // the token sent is masked in them and they are kept short.
  const std::string& shown = e.message.empty() ? resp.status_text : e.message;
  return {"", false,
          base::NewError(base::Format("llm: 服务错误(%d %s): %s", resp.status,
                                      base::OutsideText(e.code, {accessToken}),
                                      base::OutsideText(shown, {accessToken})))};
}

std::string GrammarClient::currentToken() {
  std::lock_guard<std::mutex> lock(mu_);
  return accessToken_;
}

std::string GrammarClient::AccessToken() { return currentToken(); }

void GrammarClient::setAccess(std::string token) {
  std::lock_guard<std::mutex> lock(peekMu_);
  accessToken_ = token;
  peek_ = std::move(token);
}

std::string GrammarClient::PeekAccessToken() {
  std::lock_guard<std::mutex> lock(peekMu_);
  return peek_;
}

base::Error GrammarClient::ensureToken(const base::Context& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!accessToken_.empty()) return nullptr;
  {
    std::lock_guard<config::RecordLock> rec(cfg_->mu);
    if (cfg_->CorvexRefreshToken.empty()) return ErrLoginExpired;
  }
  return refreshLocked(ctx);
}

bool GrammarClient::selectedBaseURL(std::string* baseURL, std::string* refreshToken) {
  std::lock_guard<config::RecordLock> lock(cfg_->mu);
  // A base URL changed since this client was built and no longer selecting
  // the service means another provider was saved while this client still ran.
  if (cfg_->BaseURL != builtBaseURL_ && !config::IsBuiltin(*cfg_)) return false;
  *baseURL = cfg_->BaseURL;
  if (refreshToken) *refreshToken = cfg_->CorvexRefreshToken;
  return true;
}

base::Error GrammarClient::Warmup(const base::Context& ctx) { return ensureToken(ctx); }

base::Error GrammarClient::refreshFor(const base::Context& ctx, const std::string& rejected) {
  std::lock_guard<std::mutex> lock(mu_);
  // Another call already replaced the rejected token: use the new one.
  if (!accessToken_.empty() && accessToken_ != rejected) return nullptr;
  return refreshLocked(ctx);
}

base::Error GrammarClient::refreshLocked(const base::Context& ctx) {
  std::string baseURL, sent;
  if (!selectedBaseURL(&baseURL, &sent)) return ErrServiceNotSelected();
  Tokens t = Refresh(ctx, baseURL, sent);
  // The record may have been given a new login while the refresh was on the
  // way (the settings window stores it without this client's lock); only the
  // refresh token that was sent is rotated or cleared, never a newer one.
  if (t.err == ErrLoginExpired) {
    setAccess("");
    {
      std::lock_guard<config::RecordLock> rec(cfg_->mu);
      if (cfg_->CorvexRefreshToken == sent) cfg_->CorvexRefreshToken.clear();
    }
    (void)config::Save(*cfg_);
    return t.err;
  }
  if (t.err) return t.err;
  setAccess(t.accessToken);
  if (!t.refreshToken.empty()) {
    bool changed = false;
    {
      std::lock_guard<config::RecordLock> rec(cfg_->mu);
      if (cfg_->CorvexRefreshToken == sent) {
        cfg_->CorvexRefreshToken = t.refreshToken;
        changed = true;
      }
    }
    if (changed) (void)config::Save(*cfg_);
  }
  return nullptr;
}

void GrammarClient::clearLoginState() {
  std::lock_guard<std::mutex> lock(mu_);
  setAccess("");
  bool changed = false;
  {
    std::lock_guard<config::RecordLock> rec(cfg_->mu);
    if (!cfg_->CorvexRefreshToken.empty()) {
      cfg_->CorvexRefreshToken.clear();
      changed = true;
    }
  }
  if (changed) (void)config::Save(*cfg_);
}

void GrammarClient::ClearLogin() {
  std::lock_guard<std::mutex> lock(mu_);
  setAccess("");
  {
    std::lock_guard<config::RecordLock> rec(cfg_->mu);
    cfg_->CorvexRefreshToken.clear();
    cfg_->CorvexEmail.clear();
  }
  (void)config::Save(*cfg_);
}

}  // namespace llm
