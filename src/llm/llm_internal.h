// Package-internal parts of the language-model clients, shared by their
// source files and used by the tests: the pacing gate, the system prompts,
// the Corvex request frame and the JSON reading rules.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/queue.h"
#include "config/config.h"
#include "llm/llm.h"
#include "net/http.h"

namespace llm {

// ---------------------------------------------------------------------------
// Pacing gate: one call running, at most one waiting (a newer call replaces
// it), starts at least `interval` apart. The calls run on a pacing thread that
// exists while there is work.

using gateFn = std::function<gateResult(const base::Context&)>;

struct gateReq {
  base::Context ctx;
  gateFn fn;
  base::Queue<gateResult> done{1};
};

class gate : public std::enable_shared_from_this<gate> {
 public:
  explicit gate(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  // Runs fn with ctx once its turn comes and returns its result; or returns
  // ErrSuperseded when a newer call replaces this one while it waits, or
  // ctx's error when ctx has ended by the time its turn comes. Blocks the
  // calling thread until then.
  gateResult submit(const base::Context& ctx, gateFn fn);

  // Observations for tests and benchmarks.
  bool running();            // a pacing thread exists
  int pacingThreadsAtOnce();  // the most pacing threads that ever existed at one time

 private:
  void drainLoop();

  std::mutex mu_;  // guards pending_, running_, lastSend_, live_, maxLive_
  std::shared_ptr<gateReq> pending_;
  bool running_ = false;
  const std::chrono::steady_clock::duration interval_;
  std::optional<std::chrono::steady_clock::time_point> lastSend_;  // none before the first call
  int live_ = 0;
  int maxLive_ = 0;
};

std::shared_ptr<gate> newGate(std::chrono::steady_clock::duration interval = kGateInterval);

// ---------------------------------------------------------------------------
// The two system prompts of the chat client.
extern const std::string bothPrompt;     // 550 bytes
extern const std::string analyzePrompt;  // 342 bytes

// The request body of one chat-completions call (compact JSON), with the
// members that turn reasoning off as `off` says: "thinking" before and
// "reasoning_effort" after "max_tokens" (config::ReasoningOffFor says which
// for a base URL).
std::string chatRequestBody(const std::string& model, const std::string& systemPrompt,
                            const std::string& text, int maxTokens,
                            config::ReasoningOff off = config::ReasoningOff::ThinkingDisabled);

// The proxy of a client's transport for a configured proxy text.
net::ProxySetting mustParseURL(const std::string& proxyURL);

// ---------------------------------------------------------------------------
// Corvex request frame.

// base with every trailing "/" removed, followed by path.
std::string joinURL(std::string_view base, std::string_view path);

// A new version-4 UUID text (36 characters), or "g-<nanoseconds>" when the
// random source fails.
std::string newRequestID();

struct apiError {
  std::string code;
  std::string message;
};
// The code and message of the service's error body; both empty when the body
// is not that object.
apiError decodeAPIError(std::string_view body);

// One exchange with the service: Content-Type and a new X-Request-Id on every
// request, Authorization when token is not empty, extra headers after them.
// Sends with hc; a transport failure is "llm: 请求失败: %w".
struct frameResult {
  net::Response resp;
  base::Error err;
};
frameResult sendFrame(net::Client& hc, const base::Context& ctx, const std::string& baseURL,
                      const std::string& method, const std::string& path,
                      const std::optional<std::string>& body, const std::string& token,
                      const net::Headers& extra = {});

// The account calls' frame: an HTTP client made for this one call (15 s, the
// environment's proxy settings); the status and the body read.
struct requestResult {
  int status = 0;
  std::string body;
  base::Error err;
};
requestResult request(const base::Context& ctx, const std::string& baseURL,
                      const std::string& method, const std::string& path,
                      const std::optional<std::string>& body, const std::string& token);

// The rate-limit error for a 429 answer, from its Retry-After header (with
// the secrets given masked in it before it is cut short).
base::Error rateLimitErr(const net::Response& resp, const std::vector<std::string>& secrets = {});

// ---------------------------------------------------------------------------
// JSON reading with the rules of the program's decoder: a member is matched
// to a field by its exact name or else case-insensitively; null leaves a field
// unchanged; members that name no field are ignored, whatever they hold; a
// value of the wrong type is an error; integers take no fraction or exponent.
// The text is read as one stream of events in document order, so a later
// member overwrites an earlier one, and reading takes time linear in the size
// of the text.
namespace jsonin {

// The fields of one JSON object and where their values go.
class Record {
 public:
  // `type` names the record in error texts.
  explicit Record(std::string type) : type_(std::move(type)) {}

  Record& Str(std::string_view name, std::string* out);
  // *present becomes true when an integer (not null) is met.
  Record& Int64(std::string_view name, std::int64_t* out, bool* present = nullptr);
  // A nested object, read into *inner (members of several occurrences merge);
  // *present becomes true when an object (not null) is met.
  Record& Object(std::string_view name, Record* inner, bool* present = nullptr);
  // An array of objects: element i of each occurrence is read into
  // element(i); *count is the length of the last array met.
  Record& Array(std::string_view name, std::function<Record*(std::size_t)> element, std::size_t* count);

  struct Field {
    std::string name;
    enum class Kind { String, Int64, Object, Array } kind;
    std::string* str = nullptr;
    std::int64_t* i64 = nullptr;
    Record* inner = nullptr;
    bool* present = nullptr;
    std::function<Record*(std::size_t)> element;
    std::size_t* count = nullptr;
  };
  // The field a member name goes to: an exact match first, else one equal
  // after case folding; null for none.
  const Field* Lookup(std::string_view key) const;
  const std::string& Type() const { return type_; }

 private:
  std::string type_;
  std::vector<Field> fields_;
};

// Reads text, which must be one JSON object or null, into top. Returns the
// syntax error first, else the first value that did not fit its field.
base::Error Decode(std::string_view text, Record& top);

// Reads text, which must be one JSON array or null, element i into
// element(i) (an element for which it gives null is skipped unread);
// *count, when given, is the array's length. Errors as Decode's.
base::Error DecodeArray(std::string_view text, std::function<Record*(std::size_t)> element,
                        std::size_t* count = nullptr);

}  // namespace jsonin

}  // namespace llm
