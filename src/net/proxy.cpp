#include "net/proxy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace net {

namespace {

std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "host:port" / "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view s, std::string* host, std::string* port) {
  if (!s.empty() && s[0] == '[') {
    auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    *host = std::string(s.substr(1, close - 1));
    *port = std::string(s.substr(close + 2));
    return true;
  }
  auto colon = s.find(':');
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) return false;
  *host = std::string(s.substr(0, colon));
  *port = std::string(s.substr(colon + 1));
  return true;
}

bool InCIDR(std::string_view cidr, const std::array<std::uint8_t, 16>& ip, bool* parsed) {
  *parsed = false;
  auto slash = cidr.find('/');
  if (slash == std::string_view::npos) return false;
  auto net = ParseIP(cidr.substr(0, slash));
  std::string_view bits_text = cidr.substr(slash + 1);
  if (!net || bits_text.empty() || bits_text.size() > 3) return false;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  bool v4 = cidr.substr(0, slash).find(':') == std::string_view::npos;
  if (v4) bits += 96;
  if (bits > 128) return false;
  *parsed = true;
  for (int b = 0; b < bits; ++b) {
    int byte = b / 8, mask = 0x80 >> (b % 8);
    if (((*net)[byte] & mask) != (ip[byte] & mask)) return false;
  }
  return true;
}

// "invalid proxy address in <source>: ", the start of the errors of an
// address that names no proxy.
std::string InvalidIn(const char* source) { return std::string("invalid proxy address in ") + source + ": "; }

// Errors name the setting or variable (`source`) the proxy came from and
// never quote a value that does not parse: which part of it is a password
// cannot be told.
base::Result<URL> ParseProxyValue(const std::string& text, const char* source) {
  auto r = ParseURL(text);
  // A value written without a scheme ("proxy:3128") means an http proxy.
  if ((!r.ok() || r.value.scheme.empty() || r.value.host.empty()) && text.find("://") == std::string::npos) {
    auto again = ParseURL("http://" + text);
    if (again.ok()) return again;
  }
  if (!r.ok()) {
    return {URL{}, base::Wrap(InvalidIn(source) + "%w", r.err)};
  }
  return r;
}

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Why the host of a proxy address (a host name, then perhaps a port) names
// no host the transports take as it is, or nullptr. libcurl refuses any
// other host and quotes the whole address in its error, password included.
// A host is either
// - an IPv6 address in one pair of brackets, perhaps with a zone of 1 to 15
//   letters, digits, "-", ".", "_" or "~" after "%25": "[::1]",
//   "[fe80::1%25eth0]"; or
// - a name or IPv4 address of letters, digits, "-", ".", "_", "~" and
//   non-ASCII bytes (a name the transport converts), with no "%"-escape.
const char* HostProblem(const URL& proxy) {
  const std::string hostname = proxy.Hostname();
  if (hostname.empty()) return "no host name";
  const std::string& host = proxy.host;
  if (host.front() == '[') {
    static const char* const kNotIPv6 = "host in brackets is not an IPv6 address";
    // The URL parser took the last "]" as the end of the host; any other
    // "]" before it is inside the brackets ("[::1]x]:3128").
    const std::size_t close = host.find(']');
    if (close == std::string::npos || close != host.rfind(']')) return kNotIPv6;
    const std::string_view inside = std::string_view(host).substr(1, close - 1);
    const std::size_t percent = inside.find('%');
    const std::string_view address = inside.substr(0, percent);
    if (address.find(':') == std::string_view::npos || !ParseIP(address)) return kNotIPv6;
    if (percent != std::string_view::npos) {
      std::string_view zone = inside.substr(percent);
      if (zone.substr(0, 3) != "%25") return kNotIPv6;
      zone.remove_prefix(3);
      if (zone.empty() || zone.size() > 15 || !std::all_of(zone.begin(), zone.end(), IsUnreserved)) {
        return kNotIPv6;
      }
    }
    return nullptr;
  }
  // "proxy.lan:8080:" leaves "proxy.lan:8080" as the host name, "::1"
  // leaves ":": only an IPv6 address in brackets holds a colon.
  if (hostname.find(':') != std::string::npos) return "colon in host name";
  // "proxy.invalid%3A8080" is a colon too, once decoded.
  if (hostname.find('%') != std::string::npos) return "escape in host name";
  for (char c : hostname) {
    if (static_cast<unsigned char>(c) < 0x80 && !IsUnreserved(c)) return "invalid character in host name";
  }
  return nullptr;
}

}  // namespace

bool IsLoopbackHost(const URL& target) {
  const std::string host = base::AsciiLower(target.Hostname());
  if (host == "localhost" || host == "localhost.") return true;
  auto ip = ParseIP(host);
  if (!ip) return false;
  const auto& b = *ip;
  // ::1, or 127.0.0.0/8 (held as an IPv4-mapped address).
  static const std::uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::equal(b.begin(), b.end(), kV6Loopback)) return true;
  static const std::uint8_t kV4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(b.begin(), b.begin() + 12, kV4Mapped) && b[12] == 127;
}

std::string GetEnv(const char* name) {
#ifdef _WIN32
  std::u16string wname = base::ToUTF16(name);
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wname.c_str()), buf, 4096);
  if (n == 0 || n >= 4096) return "";
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
#else
  const char* v = std::getenv(name);
  return v ? v : "";
#endif
}

ProxySetting ProxyFromConfig(std::string_view proxy_url) {
  if (proxy_url.empty()) return {ProxyMode::Environment, ""};
  return {ProxyMode::Fixed, std::string(proxy_url)};
}

bool NoProxyMatches(std::string_view no_proxy, const URL& target) {
  const std::string host = base::AsciiLower(target.Hostname());
  const std::string port = std::to_string(target.EffectivePort());
  const auto host_ip = ParseIP(host);
  std::size_t start = 0;
  while (start <= no_proxy.size()) {
    auto comma = no_proxy.find(',', start);
    std::string_view raw = no_proxy.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? no_proxy.size() + 1 : comma + 1;
    std::string entry = base::AsciiLower(TrimAscii(raw));
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (host_ip) {
      bool parsed = false;
      if (InCIDR(entry, *host_ip, &parsed)) return true;
      if (parsed) continue;
    }
    std::string ehost = entry, eport;
    if (!ParseIP(entry)) SplitHostPort(entry, &ehost, &eport);
    if (ehost.size() > 1 && ehost.front() == '[' && ehost.back() == ']') ehost = ehost.substr(1, ehost.size() - 2);
    if (!eport.empty() && eport != port) continue;
    if (auto eip = ParseIP(ehost)) {
      if (host_ip && *eip == *host_ip) return true;
      continue;
    }
    if (ehost.rfind("*.", 0) == 0) ehost.erase(0, 1);
    bool subdomains_only = ehost[0] == '.';
    std::string suffix = subdomains_only ? ehost : "." + ehost;
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
    if (!subdomains_only && host == ehost) return true;
  }
  return false;
}

base::Result<std::optional<URL>> ChooseProxy(const ProxySetting& setting, const URL& target, const EnvLookup& env) {
  base::Result<URL> proxy;
  const char* source = "proxy_url";  // the configuration setting a Fixed proxy comes from
  switch (setting.mode) {
    case ProxyMode::Direct:
      return {std::nullopt, nullptr};
    case ProxyMode::Fixed:
      proxy = ParseProxyValue(setting.url, source);
      if (!proxy.ok()) return {std::nullopt, proxy.err};
      break;
    case ProxyMode::Environment: {
      // A proxy named by the environment cannot reach this machine's own
      // servers (a local model server on localhost, for one).
      if (IsLoopbackHost(target)) return {std::nullopt, nullptr};
      const bool https = target.scheme == "https";
      std::string value;
      for (const char* name : https ? std::vector<const char*>{"HTTPS_PROXY", "https_proxy"}
                                    : std::vector<const char*>{"HTTP_PROXY", "http_proxy"}) {
        value = env(name);
        source = name;
        if (!value.empty()) break;
      }
      if (value.empty()) return {std::nullopt, nullptr};
      std::string no_proxy = env("NO_PROXY");
      if (no_proxy.empty()) no_proxy = env("no_proxy");
      if (NoProxyMatches(no_proxy, target)) return {std::nullopt, nullptr};
      proxy = ParseProxyValue(value, source);
      if (!proxy.ok()) return {std::nullopt, proxy.err};
      break;
    }
  }
  if (proxy.value.scheme != "http" || proxy.value.host.empty()) {
    // Only a proxy with a host has a form that hides its user name and
    // password; anything else is named by where it came from alone.
    const std::string shown = proxy.value.Redacted();
    return {std::nullopt,
            base::NewError("unsupported proxy " + (shown.empty() ? std::string() : base::Quote(shown) + " ") + "in " +
                           source + ": only http:// proxies are supported")};
  }
  // The address is checked here, not by the transport, whose own errors
  // would quote it with its password (":7890", "al:pw@:7890",
  // "http://h:99999", "al:pw@proxy.lan:8080:", "al:pw@[a:b]:3128"). These
  // errors quote nothing of it.
  if (const char* problem = HostProblem(proxy.value)) {
    return {std::nullopt, base::NewError(InvalidIn(source) + problem)};
  }
  const int port = proxy.value.EffectivePort();
  if (port < 1 || port > 65535) return {std::nullopt, base::NewError(InvalidIn(source) + "invalid port")};
  // A proxy written without a port is on port 80, the http:// default, in
  // both transports (libcurl's own default would be 1080): the port is
  // always written out.
  if (proxy.value.Port().empty()) {
    std::string& host = proxy.value.host;
    if (host.back() == ':') host.pop_back();  // "proxy:", an empty port; host has a name
    host += ":" + std::to_string(port);
  }
  return {std::move(proxy.value), nullptr};
}

}  // namespace net
