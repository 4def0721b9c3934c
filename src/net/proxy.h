// Which proxy, if any, a request goes through. These are the decisions of the
// HTTP client that need no network, shared by both implementations.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http.h"
#include "net/url.h"

namespace net {

// Reads an environment variable ("" when unset).
using EnvLookup = std::function<std::string(const char* name)>;
// The process environment.
std::string GetEnv(const char* name);

// True when NO_PROXY-style `no_proxy` says that a request to `target` goes
// direct. Entries are separated by commas and compared without letter case:
// "*" matches every host; an IP address matches that address and a CIDR
// range ("10.0.0.0/8") the addresses in it; a name matches itself and every
// name under it ("example.com" matches "api.example.com"), while ".example.com"
// and "*.example.com" match only the names under it. A name or address may
// carry a port ("example.com:8443"), which must then match too.
bool NoProxyMatches(std::string_view no_proxy, const URL& target);

// True when target's host is this machine: "localhost", an address in
// 127.0.0.0/8, or ::1.
bool IsLoopbackHost(const URL& target);

// The proxy for a request to `target` under `setting`, or nullopt for a
// direct connection.
// - Fixed: setting.url, for every target, loopback included.
// - Direct: none.
// - Environment: HTTPS_PROXY or https_proxy for https targets, HTTP_PROXY or
//   http_proxy for http targets (upper case first, empty values skipped),
//   unless NO_PROXY/no_proxy matches. Requests to this machine
//   (IsLoopbackHost) never go through the environment's proxy.
// A fixed or environment value without "://" is read as http ("proxy:3128");
// one that still does not parse is an error.
// Only http:// proxies are supported (HTTPS targets are tunnelled through
// them with CONNECT); another scheme is an error, and so is an empty host
// name (":7890", "al:pw@:7890"), a host name with a colon outside brackets
// ("proxy.lan:8080:", "::1"), with a "%"-escape ("proxy.lan%3A8080") or with
// any ASCII character but letters, digits, "-", ".", "_" and "~"
// ("pro<xy"), brackets around anything but an IPv6 address with an optional
// zone after "%25" ("[a:b]", "[proxy.lan:8080]"), or a port outside 1-65535.
// The proxy chosen always carries its port: one written without it is on
// port 80.
// Errors name where the proxy came from ("proxy_url" for Fixed, else the
// variable read) and show no more of it than URL::Redacted():
//   invalid proxy address in HTTP_PROXY: invalid URL: invalid port after host
//   invalid proxy address in proxy_url: no host name
//   invalid proxy address in proxy_url: colon in host name
//   invalid proxy address in proxy_url: escape in host name
//   invalid proxy address in proxy_url: invalid character in host name
//   invalid proxy address in proxy_url: host in brackets is not an IPv6 address
//   invalid proxy address in proxy_url: invalid port
//   unsupported proxy "socks5://xxxxx:xxxxx@p:1080" in HTTPS_PROXY: only http:// proxies are supported
//   unsupported proxy in http_proxy: only http:// proxies are supported   (no host)
base::Result<std::optional<URL>> ChooseProxy(const ProxySetting& setting, const URL& target, const EnvLookup& env);

}  // namespace net
