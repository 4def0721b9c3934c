// The Corvex service's request frame and its account calls: device identity,
// login, token refresh, logout and balance.
#include <chrono>
#include <cstdio>

#include "base/crypto.h"
#include "base/format.h"
#include "base/json.h"
#include "config/config.h"
#include "llm/llm_internal.h"
#include "net/url.h"

namespace llm {

const base::Error ErrInsufficientBalance = base::NewError("llm: 余额不足");
const base::Error ErrRateLimited = base::NewError("llm: 调用太频繁");
const base::Error ErrLoginExpired = base::NewError("llm: 登录已过期");
const base::Error ErrTrialExhausted = base::NewError("llm: 试用次数已用完");

namespace {

std::int64_t UnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Decodes a token answer: {"access_token": ..., "refresh_token": ...}.
Tokens DecodeTokens(const std::string& body) {
  std::string access, refresh;
  jsonin::Record rec("tokenResponse");
  rec.Str("access_token", &access).Str("refresh_token", &refresh);
  if (base::Error err = jsonin::Decode(body, rec)) return Tokens{"", "", err};
  return Tokens{std::move(access), std::move(refresh), nullptr};
}

// "<what>(<code>): <message>" of a failure answer: the service's code and
// message with the credentials the request carried masked, kept short.
base::Error serviceFailure(const std::string& body, const char* format,
                           const std::vector<std::string>& secrets) {
  apiError e = decodeAPIError(body);
  return base::NewError(
      base::Format(format, base::OutsideText(e.code, secrets), base::OutsideText(e.message, secrets)));
}

// The tokens of a login or refresh answer (200), or its error: the failure
// text of the other statuses, the transport's error or the decoder's, each
// without the credentials the request carried.
Tokens answerTokens(const requestResult& r, const char* failure, const std::vector<std::string>& secrets) {
  if (r.err) return Tokens{"", "", base::MaskError(r.err, secrets)};
  if (r.status != 200) return Tokens{"", "", serviceFailure(r.body, failure, secrets)};
  return DecodeTokens(r.body);
}

}  // namespace

std::string joinURL(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

std::string newRequestID() {
  std::uint8_t b[16];
  if (!base::RandomBytes(b, sizeof b)) return base::Format("g-%d", UnixNanos());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return base::HexLower(b, 4) + "-" + base::HexLower(b + 4, 2) + "-" + base::HexLower(b + 6, 2) +
         "-" + base::HexLower(b + 8, 2) + "-" + base::HexLower(b + 10, 6);
}

apiError decodeAPIError(std::string_view body) {
  apiError out;
  jsonin::Record inner("apiError");
  inner.Str("code", &out.code).Str("message", &out.message);
  jsonin::Record rec("apiErrBody");
  rec.Object("error", &inner);
  if (jsonin::Decode(body, rec)) return {};
  return out;
}

frameResult sendFrame(net::Client& hc, const base::Context& ctx, const std::string& baseURL,
                      const std::string& method, const std::string& path,
                      const std::optional<std::string>& body, const std::string& token,
                      const net::Headers& extra) {
  frameResult out;
  net::Request req;
  req.method = method;
  req.url = joinURL(baseURL, path);
  if ((out.err = net::ParseURL(req.url).err)) return out;
  if (body) {
    req.has_body = true;
    req.body = *body;
  }
  req.headers = {{"Content-Type", "application/json"}, {"X-Request-Id", newRequestID()}};
  if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
  req.headers.insert(req.headers.end(), extra.begin(), extra.end());

  if (base::Error err = hc.Do(ctx, req, &out.resp)) {
    // With a status the answer had arrived and reading its body failed:
    // that error goes back unchanged.
    out.err = out.resp.status != 0 ? err : base::Wrap("llm: 请求失败: %w", err);
  }
  return out;
}

requestResult request(const base::Context& ctx, const std::string& baseURL,
                      const std::string& method, const std::string& path,
                      const std::optional<std::string>& body, const std::string& token) {
  net::Options opts;  // the environment's proxy settings, never the configured proxy
  opts.timeout = net::kDefaultTimeout;
  auto hc = net::NewClient(opts);
  frameResult f = sendFrame(*hc, ctx, baseURL, method, path, body, token);
  if (f.err) return requestResult{0, "", f.err};
  return requestResult{f.resp.status, std::move(f.resp.body), nullptr};
}

std::string EnsureDeviceID(config::Config& cfg) {
  std::string id;
  {
    std::lock_guard<config::RecordLock> lock(cfg.mu);
    if (!cfg.CorvexDeviceID.empty()) return cfg.CorvexDeviceID;
    std::uint8_t b[16];
    if (base::RandomBytes(b, sizeof b)) {
      id = base::HexLower(b, sizeof b);
    } else {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%032llx", static_cast<unsigned long long>(UnixNanos()));
      id = buf;
    }
    cfg.CorvexDeviceID = id;
  }
  (void)config::Save(cfg);  // a failed save keeps the id in memory; a later save writes it
  return id;
}

Tokens Login(const base::Context& ctx, const std::string& baseURL, const std::string& email,
             const std::string& password, const std::string& deviceID) {
  std::string clientInfo = base::JsonObject()
                               .Str("platform", "macos")
                               .Str("app_name", "nimbra")
                               .Str("app_version", "1.0.0")
                               .Compact();
  std::string body = base::JsonObject()
                         .Raw("client_info", std::move(clientInfo))
                         .Str("device_id", deviceID)
                         .Str("email", email)
                         .Str("password", password)
                         .Bool("remember_me", true)
                         .Compact();
  requestResult r = request(ctx, baseURL, "POST", "/auth/login", body, "");
  // No error of the login shows the password it sent.
  return answerTokens(r, "llm: 登录失败(%s): %s", {password});
}

Tokens Refresh(const base::Context& ctx, const std::string& baseURL, const std::string& refreshToken) {
  std::string body = base::JsonObject().Str("refresh_token", refreshToken).Compact();
  requestResult r = request(ctx, baseURL, "POST", "/auth/refresh", body, "");
  if (!r.err && r.status == 401) return Tokens{"", "", ErrLoginExpired};
  // No error of the refresh shows the refresh token it sent.
  return answerTokens(r, "llm: 续签失败(%s): %s", {refreshToken});
}

base::Error Logout(const base::Context& ctx, const std::string& baseURL, const std::string& accessToken) {
  requestResult r = request(ctx, baseURL, "POST", "/auth/logout", std::string("{}"), accessToken);
  if (r.err) return base::MaskError(r.err, {accessToken});
  if (r.status == 200 || r.status == 204 || r.status == 401) return nullptr;
  return base::NewError(base::Format("llm: 注销失败(%d)", r.status));
}

base::Result<std::int64_t> Balance(const base::Context& ctx, const std::string& baseURL,
                                   const std::string& accessToken) {
  requestResult r = request(ctx, baseURL, "GET", "/billing/balance", std::nullopt, accessToken);
  if (r.err) return {0, base::MaskError(r.err, {accessToken})};
  if (r.status != 200) return {0, serviceFailure(r.body, "llm: 余额查询失败(%s): %s", {accessToken})};
  std::int64_t available = 0;
  bool reported = false;
  jsonin::Record rec("balanceResponse");
  rec.Int64("available", &available, &reported);
  if (base::Error err = jsonin::Decode(r.body, rec)) return {0, err};
  // An answer without a number ({} or "available": null) reports no balance:
  // a failed query, never a balance of 0.
  if (!reported) return {0, base::NewError("llm: 余额查询失败: 响应缺少 available")};
  return {available, nullptr};
}

}  // namespace llm
