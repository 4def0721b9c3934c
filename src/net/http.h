// The HTTP client that every language-model call goes through: one request at
// a time per call, bounded by the caller's context and an overall time-out,
// with the response body read up to 1 MiB.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace net {

inline constexpr std::size_t kMaxBody = 1 << 20;  // bytes of a response body kept; the rest is dropped
inline constexpr std::chrono::seconds kDefaultTimeout{15};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST"
  std::string url;
  Headers headers;
  bool has_body = false;
  std::string body;
};

struct Response {
  int status = 0;           // 200
  std::string status_text;  // "200 OK"
  Headers headers;
  std::string body;  // at most kMaxBody bytes
  // The first header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

enum class ProxyMode {
  Environment,  // HTTP_PROXY / HTTPS_PROXY / NO_PROXY (and lower-case forms)
  Fixed,        // every request through `url`
  Direct,       // no proxy, the environment not consulted
};

struct ProxySetting {
  ProxyMode mode = ProxyMode::Environment;
  std::string url;  // with Fixed
};

// The proxy for a configured proxy text: "" → Environment; any other text →
// Fixed. A fixed text is read as the environment's proxy variables are
// (ChooseProxy): without "://" it means http://, so "127.0.0.1:7890" and
// "localhost:3128" are http proxies; a text that still gives no http:// proxy
// with a host and port that ChooseProxy takes ("http://127.0.0.1:80x",
// "socks5://h:1080", ":7890", "proxy.lan:8080:", "al:pw@[a:b]:3128",
// "http://h:99999") fails every request with an error naming proxy_url. A configured proxy is never bypassed: nothing goes
// direct, and the environment is not consulted.
ProxySetting ProxyFromConfig(std::string_view proxy_url);

struct Options {
  ProxySetting proxy;
  std::chrono::milliseconds timeout = kDefaultTimeout;  // whole exchange, connect to last byte
};

// The error of a request that outlived Options.timeout, wrapped with the
// method and the URL without its credentials, query or fragment:
// Post "https://host/path": request timed out.
extern const base::Error ErrTimeout;

class Client {
 public:
  virtual ~Client() = default;
  // Sends req and reads the answer. Fails with ctx.Err() (unchanged, so it
  // can be recognised by identity) as soon as ctx is done, also while
  // connecting or reading; with a time-out error after the overall time-out;
  // with the transport's error otherwise. An HTTP error status is not an
  // error here: the response carries it. When the failure came while the body
  // was being read, resp already holds the status, status text and headers
  // (resp->status != 0 tells a failed read from a request that got no answer).
  // A URL that does not parse fails with ParseURL's error, unchanged.
  virtual base::Error Do(const base::Context& ctx, const Request& req, Response* resp) = 0;
};

// libcurl on Linux, WinHTTP on Windows.
std::shared_ptr<Client> NewClient(const Options& opts);

}  // namespace net
