// Shared by the libcurl and WinHTTP implementations of net::Client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http.h"
#include "net/url.h"

namespace net::detail {

struct Prepared {
  URL url;
  std::optional<URL> proxy;  // nullopt: direct
  std::string op;            // "Post", "Get": the method as errors name it
};

// Checks the request (method, URL, header names and values) and chooses its
// proxy. Header values with CR, LF or NUL are refused, so that no text from a
// configuration file can add headers or requests of its own.
base::Error Prepare(const Options& opts, const Request& req, Prepared* out);

// `Post "http://xxxxx:xxxxx@host/path": <detail>`: the URL as
// URL::Redacted() shows it (no user name, password, query or fragment), or
// `Post: <detail>` for a URL without a host.
base::Error RequestError(const Prepared& p, std::string_view detail);
base::Error RequestError(const Prepared& p, const base::Error& cause);

// One step of a caller's wait for its exchange: the error that ends the
// exchange now (the context's own error, or the time-out once give_up has
// passed), or nullptr with *until set to the end of the next wait slice, which
// is at most 10 ms away and never past give_up or the context's deadline. The
// short slices bound how late a cancellation is noticed.
base::Error NextWait(const base::Context& ctx, base::Clock::time_point give_up, const Prepared& p,
                     base::Clock::time_point* until);

// "200 OK": the code and the reason phrase, the usual phrase when the server
// sent none (HTTP/2 has none), or just the code for an unknown one.
std::string StatusText(int code, std::string_view reason);

}  // namespace net::detail
