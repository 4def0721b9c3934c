// URL parsing with the rules of Go's net/url.Parse, which the configuration's
// base and proxy URLs are written for: what it accepts parses here, what it
// rejects fails here, with an error of the form
//   invalid URL: <reason>
// that quotes nothing of the text (a URL that does not parse may still hold a
// password). Besides the HTTP client, the language-model clients use it to
// check their request URLs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace net {

struct URL {
  std::string scheme;  // lower-cased; "" when none
  std::string opaque;  // "host:8080" in "proxy:8080"-like texts (scheme, no "//")
  bool has_user = false;
  std::string user;  // unescaped
  bool has_password = false;
  std::string password;  // unescaped
  std::string host;      // as written, with the port: "example.com:8080", "[::1]:80"
  std::string path;      // as written (escapes kept): "/v1/chat%20x"
  std::string raw_query;
  bool force_query = false;  // a "?" with nothing after it
  std::string fragment;

  // host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port as written, or "".
  std::string Port() const;
  // The port as written, else 80 for http and 443 for https (0 otherwise).
  int EffectivePort() const;
  // Path (at least "/") and query as sent in a request line, with bytes that
  // may not appear there percent-escaped.
  std::string RequestTarget() const;
  // The URL text again, user name and password included (not for errors).
  std::string String() const;
  // The URL as an error text may show it: scheme://host and path, a user name
  // and a password each written "xxxxx" ("http://xxxxx:xxxxx@proxy:3128"),
  // no query and no fragment. "" for a URL without a host (a relative one,
  // or "scheme:opaque"), whose text must not be shown at all.
  std::string Redacted() const;
};

// Parses raw as Go's url.Parse does (an absolute URL, a relative reference or
// a scheme with an opaque part). The error reads `invalid URL: <reason>`, the
// reason one of: "first path segment in URL cannot contain colon", "missing
// protocol scheme", "invalid port after host", "missing ']' in host",
// "invalid character in host name", "invalid URL escape", "net/url: invalid
// control character in URL", "net/url: invalid userinfo".
base::Result<URL> ParseURL(std::string_view raw);

// A 16-byte IP address (IPv4 as ::ffff:a.b.c.d) of a literal such as
// "127.0.0.1" or "::1" (without brackets); nullopt for anything else.
std::optional<std::array<std::uint8_t, 16>> ParseIP(std::string_view s);

}  // namespace net
