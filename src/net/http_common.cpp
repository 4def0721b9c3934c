/*
 * Holds the shared steps of an HTTP exchange: case-insensitive header lookup, status-line text,
 * checking a request and choosing its proxy before it is sent, error texts that name the request,
 * and the bounded wait used while a request is in flight. Prepare fills a Prepared with the
 * display method, the parsed URL and the proxy. RequestError then prefixes every later failure
 * with that method and the redacted URL. NextWait turns the overall give-up time and the context's
 * deadline into the next short wait.
 */
#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "net/http_internal.h"
#include "net/proxy.h"

namespace net {

const base::Error ErrTimeout = base::NewError("request timed out");

// Lengths are compared first, then each byte after ASCII lower-casing, so "content-type" finds
// "Content-Type". The first match wins, and a missing header gives "".
std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(k[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return v;
  }
  return "";
}

namespace detail {

namespace {

// Letters, digits and this punctuation are the characters allowed in an HTTP method or header
// field name.
bool IsTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Unknown codes give "", so StatusText then shows the bare number.
const char* Reason(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace

// A reason given by the caller wins over the table. For example, (404, "") gives "404 Not Found"
// and (599, "") gives "599".
std::string StatusText(int code, std::string_view reason) {
  std::string out = std::to_string(code);
  if (reason.empty()) reason = Reason(code);
  if (!reason.empty()) {
    out += ' ';
    out.append(reason);
  }
  return out;
}

base::Error Prepare(const Options& opts, const Request& req, Prepared* out) {
  // op is built first so that every later error can name the request. "POST" or "post" becomes
  // "Post", the form shown in ErrTimeout's text.
  out->op.clear();
  for (std::size_t i = 0; i < req.method.size(); ++i) {
    out->op += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(req.method[i]))
                                        : std::tolower(static_cast<unsigned char>(req.method[i])));
  }
  auto parsed = ParseURL(req.url);
  // A URL that does not parse returns ParseURL's error unwrapped, before the method is even
  // checked.
  if (!parsed.ok()) return parsed.err;
  out->url = std::move(parsed.value);
  if (!IsToken(req.method)) return base::NewError("net/http: invalid method " + base::Quote(req.method));
  if (out->url.scheme != "http" && out->url.scheme != "https") {
    // Without a host, "bob:secret" parses as scheme "bob": not shown then.
    return RequestError(*out, out->url.host.empty()
                                  ? std::string("unsupported protocol scheme")
                                  : "unsupported protocol scheme " + base::Quote(out->url.scheme));
  }
  // Both an empty authority and one that has no host name before its port are refused.
  if (out->url.host.empty() || out->url.Hostname().empty()) return RequestError(*out, "no Host in request URL");
  // Quotes the port text as written, so a bad port is shown as the user typed it.
  if (out->url.EffectivePort() <= 0) return RequestError(*out, "invalid port " + base::Quote(out->url.Port()));
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name)) return RequestError(*out, "invalid header field name " + base::Quote(name));
    // CR, LF or NUL would end the header line early or cut it, so any of them refuses the request.
    for (char c : value) {
      if (c == '\r' || c == '\n' || c == '\0') {
        return RequestError(*out, "invalid header field value for " + base::Quote(name));
      }
    }
  }
  // The proxy is chosen per request from the settings and, in Environment mode, the variables read
  // through GetEnv. A failure is wrapped so that it names the request.
  auto proxy = ChooseProxy(opts.proxy, out->url, GetEnv);
  if (!proxy.ok()) return RequestError(*out, proxy.err);
  out->proxy = std::move(proxy.value);
  return nullptr;
}

namespace {

// `Post "<redacted URL>"`, or just `Post` for a URL without a host.
std::string RequestPrefix(const Prepared& p) {
  // The redacted form leaves out credentials, query and fragment, so they never appear in error
  // texts.
  const std::string shown = p.url.Redacted();
  return shown.empty() ? p.op : p.op + " " + base::Quote(shown);
}

}  // namespace

base::Error RequestError(const Prepared& p, std::string_view detail) {
  return base::NewError(RequestPrefix(p) + ": " + std::string(detail));
}

base::Error RequestError(const Prepared& p, const base::Error& cause) {
  return base::Wrap(RequestPrefix(p) + ": %w", cause);
}

base::Error NextWait(const base::Context& ctx, base::Clock::time_point give_up, const Prepared& p,
                     base::Clock::time_point* until) {
  // The context's error is returned unchanged so callers can match it by identity. It takes
  // precedence over the time-out.
  if (base::Error err = ctx.Err()) return err;
  auto now = base::Clock::now();
  if (now >= give_up) return RequestError(p, ErrTimeout);
  *until = std::min(give_up, now + std::chrono::milliseconds(10));
  if (auto d = ctx.Deadline(); d && *d < *until) *until = *d;
  return nullptr;
}

}  // namespace detail
}  // namespace net
