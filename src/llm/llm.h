// The language-model clients: the Completer interface, the chat-completions
// client for OpenAI-compatible providers, the Corvex service client with its
// login tokens, and the service's account calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace config {
struct Config;
enum class ReasoningOff;
}
namespace net {
class Client;
}

namespace llm {

// The five fixed errors, compared by identity (base::Is) also when wrapped.
extern const base::Error ErrSuperseded;           // "llm: 请求已被更新请求替换"
extern const base::Error ErrInsufficientBalance;  // "llm: 余额不足"
extern const base::Error ErrRateLimited;          // "llm: 调用太频繁"
extern const base::Error ErrLoginExpired;         // "llm: 登录已过期"
extern const base::Error ErrTrialExhausted;       // "llm: 试用次数已用完"

// The spacing between the starts of two calls of one client.
inline constexpr std::chrono::milliseconds kGateInterval{1000};

// Result of Both: the English line and the Chinese line, or an error (then
// both lines are empty).
struct BothResult {
  std::string english;
  std::string chinese;
  base::Error err;
};

// Result of Analyze: the analysis, or an error (then the text is empty).
struct AnalyzeResult {
  std::string text;
  base::Error err;
};

// The one interface through which the core asks a model. Called from several
// threads at once; ctx carries the caller's deadline and cancellation.
class Completer {
 public:
  virtual ~Completer() = default;
  virtual AnalyzeResult Analyze(const base::Context& ctx, const std::string& text) = 0;
  virtual BothResult Both(const base::Context& ctx, const std::string& text) = 0;
};

class gate;

// What the pacing gate hands back for one call: two strings and an error.
// Both clients leave b empty.
struct gateResult {
  std::string a;
  std::string b;
  base::Error err;
};

// Takes the English and the Chinese line out of a model's answer: the first
// "{" to the last "}" decoded as {"english": ..., "chinese": ...}, after an
// optional ``` fence is removed.
BothResult parseBothJSON(const std::string& answer);

// ---------------------------------------------------------------------------
// Chat-completions client (OpenAI-compatible providers).

// Where a client reports a line for the log (empty: nowhere). Called on the
// client's pacing thread.
using Notice = std::function<void(const std::string& line)>;

class Client : public Completer {
 public:
  AnalyzeResult Analyze(const base::Context& ctx, const std::string& text) override;
  BothResult Both(const base::Context& ctx, const std::string& text) override;

  // One call through the gate: (answer, "", error).
  gateResult complete(const base::Context& ctx, const std::string& systemPrompt,
                      const std::string& text, int maxTokens);
  // One chat-completions exchange; runs on the gate's pacing thread.
  AnalyzeResult doComplete(const base::Context& ctx, const std::string& systemPrompt,
                           const std::string& text, int maxTokens);

  const std::string& apiKey() const { return apiKey_; }
  const std::string& baseURL() const { return baseURL_; }
  const std::string& model() const { return model_; }

 private:
  friend std::shared_ptr<Client> New(std::string, std::string, std::string, const std::string&,
                                     std::chrono::milliseconds, Notice);
  Client() = default;

  std::string apiKey_;
  std::string baseURL_;  // without trailing "/"
  std::string model_;
  config::ReasoningOff reasoningOff_{};  // how the body turns reasoning off for this base URL
  // Set once a request without those members was answered 200 after the
  // server had refused them with 400: no request of this client carries
  // them from then on.
  std::atomic<bool> reasoningRefused_{false};
  Notice notice_;
  std::shared_ptr<net::Client> hc_;
  std::shared_ptr<gate> gate_;
};

// A chat client for the given API key, base URL ("" = DeepSeek's endpoint;
// trailing "/" removed), model ("" = "deepseek-flash") and proxy URL ("" =
// the environment's proxy settings; any other text is the proxy of every
// request, read as net::ProxyFromConfig says, never bypassed).
// `interval` is the gate's spacing; only tests change it. `notice` receives
// the one line a client logs of its own: that the server refused the members
// that turn reasoning off, so that they are no longer sent.
std::shared_ptr<Client> New(std::string apiKey, std::string baseURL, std::string model,
                            const std::string& proxyURL,
                            std::chrono::milliseconds interval = kGateInterval, Notice notice = nullptr);

// ---------------------------------------------------------------------------
// Corvex account calls. Each makes its own HTTP client (15 s, the
// environment's proxy settings) and reads at most 1 MiB of the answer.

// The record's device id, made (32 lower-case hex digits) and saved on first use.
std::string EnsureDeviceID(config::Config& cfg);

struct Tokens {
  std::string accessToken;
  std::string refreshToken;
  base::Error err;
};
Tokens Login(const base::Context& ctx, const std::string& baseURL, const std::string& email,
             const std::string& password, const std::string& deviceID);
// 401 gives ErrLoginExpired itself.
Tokens Refresh(const base::Context& ctx, const std::string& baseURL,
               const std::string& refreshToken);
// 200, 204 and 401 count as success.
base::Error Logout(const base::Context& ctx, const std::string& baseURL,
                   const std::string& accessToken);
// The available balance in hundredths of a yuan. An answer whose
// `available` is missing or null is a failed query: no balance is made up.
base::Result<std::int64_t> Balance(const base::Context& ctx, const std::string& baseURL,
                                   const std::string& accessToken);

// ---------------------------------------------------------------------------
// Corvex service client.

class GrammarClient : public Completer {
 public:
  AnalyzeResult Analyze(const base::Context& ctx, const std::string& text) override;
  BothResult Both(const base::Context& ctx, const std::string& text) override;

  // Obtains an access token with the stored refresh token unless one is held.
  base::Error Warmup(const base::Context& ctx);
  // The access token held, "" for none.
  std::string AccessToken();
  // The same without waiting for a refresh in progress (which holds the
  // client's lock for up to its deadline): for masking error texts.
  std::string PeekAccessToken();
  // Logout: forgets the access token, the stored refresh token and the e-mail
  // and saves the record (the device id stays).
  void ClearLogin();

  // Within the package (public for the tests).
  AnalyzeResult run(const base::Context& ctx, const std::string& kind, const std::string& text);
  AnalyzeResult doRun(const base::Context& ctx, const std::string& kind, const std::string& text);
  struct PostResult {
    std::string answer;
    bool retry = false;
    base::Error err;
  };
  PostResult postGrammar(const base::Context& ctx, const std::string& kind,
                         const std::string& text, const std::string& accessToken);
  std::string currentToken();
  // The record's base URL (and refresh token), read under the record's lock,
  // when this client may still send there; false once the user has saved
  // another provider.
  bool selectedBaseURL(std::string* baseURL, std::string* refreshToken = nullptr);
  base::Error ensureToken(const base::Context& ctx);
  base::Error refreshFor(const base::Context& ctx, const std::string& rejected);
  void clearLoginState();

 private:
  friend std::shared_ptr<GrammarClient> NewGrammarClient(std::shared_ptr<config::Config>,
                                                         const std::string&,
                                                         std::chrono::milliseconds);
  GrammarClient() = default;
  base::Error refreshLocked(const base::Context& ctx);  // mu_ held by the caller
  // Replaces the access token (mu_ held by the caller) and its copy for
  // PeekAccessToken.
  void setAccess(std::string token);

  std::shared_ptr<config::Config> cfg_;
  // The base URL the record named when this client was built (see
  // selectedBaseURL).
  std::string builtBaseURL_;
  std::string accessToken_;
  std::mutex mu_;  // guards accessToken_ and this client's login changes of the record
  std::mutex peekMu_;  // guards peek_, a copy of accessToken_; taken after mu_
  std::string peek_;
  std::shared_ptr<net::Client> hc_;
  std::shared_ptr<gate> gate_;
};

// A service client on the shared record, with the grammar requests' proxy
// ("" = the environment's settings; any other text is the proxy of every
// grammar request, as for New).
std::shared_ptr<GrammarClient> NewGrammarClient(std::shared_ptr<config::Config> cfg,
                                                const std::string& proxyURL,
                                                std::chrono::milliseconds interval = kGateInterval);

}  // namespace llm
