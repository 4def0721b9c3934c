#include "net/url.h"

#include <cctype>

namespace net {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

enum class Mode { Path, Host, UserPassword, Fragment };

// Characters that a host may hold unescaped (besides alphanumerics and
// non-ASCII bytes).
bool HostCharOK(char c) {
  if (IsAlnum(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
    case '-': case '_': case '.': case '~':
      return true;
    default:
      return false;
  }
}

// Validates and decodes %XX escapes; in a host, other ASCII characters must
// be allowed host characters. Returns the reason of the failure, or "". No
// reason quotes the text: it may be a password.
std::string Unescape(std::string_view s, Mode mode, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return "invalid URL escape";
      }
      out->push_back(static_cast<char>(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2])));
      i += 2;
      continue;
    }
    if (mode == Mode::Host && static_cast<unsigned char>(c) < 0x80 && !HostCharOK(c)) {
      return "invalid character in host name";
    }
    out->push_back(c);
  }
  return "";
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

std::string ParseHost(std::string_view host, std::string* out) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return "invalid port after host";
  } else {
    auto colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      std::string_view port = host.substr(colon);
      if (!ValidOptionalPort(port)) return "invalid port after host";
    }
  }
  std::string decoded;
  std::string err = Unescape(host, Mode::Host, &decoded);
  if (!err.empty()) return err;
  *out = std::string(host);
  return "";
}

std::string ParseAuthority(std::string_view authority, URL* u) {
  auto at = authority.rfind('@');
  std::string err = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1), &u->host);
  if (!err.empty()) return err;
  if (at == std::string_view::npos) return "";
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return "net/url: invalid userinfo";
  u->has_user = true;
  auto colon = userinfo.find(':');
  err = Unescape(userinfo.substr(0, colon), Mode::UserPassword, &u->user);
  if (!err.empty()) return err;
  if (colon != std::string_view::npos) {
    u->has_password = true;
    err = Unescape(userinfo.substr(colon + 1), Mode::UserPassword, &u->password);
    if (!err.empty()) return err;
  }
  return "";
}

std::string Parse(std::string_view raw, URL* u) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "net/url: invalid control character in URL";
  }
  if (raw == "*") {
    u->path.assign(1, '*');
    return "";
  }
  // Scheme: a letter, then letters, digits, "+", "-", "."; ended by ":".
  std::string_view rest = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return "missing protocol scheme";
      u->scheme = std::string(raw.substr(0, i));
      for (auto& ch : u->scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u->force_query = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u->raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u->scheme.empty()) {
      u->opaque = std::string(rest);
      return "";
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) return "first path segment in URL cannot contain colon";
  }
  if ((!u->scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = "";
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string err = ParseAuthority(authority, u);
    if (!err.empty()) return err;
  }
  std::string decoded;
  std::string err = Unescape(rest, Mode::Path, &decoded);
  if (!err.empty()) return err;
  u->path = std::string(rest);
  return "";
}

void AppendEscaped(std::string& out, std::string_view s, bool query) {
  static const char* hex = "0123456789ABCDEF";
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    bool keep = b > 0x20 && b < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
                c != '{' && c != '|' && c != '}' && c != '#' && (query || c != '?');
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
}

}  // namespace

base::Result<URL> ParseURL(std::string_view raw) {
  URL u;
  std::string_view main = raw;
  std::string_view frag;
  bool has_frag = false;
  if (auto hash = raw.find('#'); hash != std::string_view::npos) {
    main = raw.substr(0, hash);
    frag = raw.substr(hash + 1);
    has_frag = true;
  }
  std::string err = Parse(main, &u);
  if (err.empty() && has_frag) {
    std::string decoded;
    err = Unescape(frag, Mode::Fragment, &decoded);
    u.fragment = std::string(frag);
  }
  // The error gives the reason alone: a URL that fails to parse may hold a
  // password, and no part of the text can be told safe to show.
  if (!err.empty()) return {URL{}, base::NewError("invalid URL: " + err)};
  return {std::move(u), nullptr};
}

std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    auto close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(h.substr(0, h.rfind(':')));
}

std::string URL::Port() const {
  std::string_view h = host;
  auto close = h.rfind(']');
  auto colon = h.rfind(':');
  if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) return "";
  return std::string(h.substr(colon + 1));
}

int URL::EffectivePort() const {
  std::string p = Port();
  if (!p.empty() && p.size() <= 5) {
    int v = std::stoi(p);
    if (v <= 65535) return v;
  }
  if (!p.empty()) return -1;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

std::string URL::RequestTarget() const {
  std::string out;
  if (path.empty()) {
    out.assign(1, '/');
  } else {
    AppendEscaped(out, path, false);
  }
  if (force_query || !raw_query.empty()) {
    out += '?';
    AppendEscaped(out, raw_query, true);
  }
  return out;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out = scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      out += "//";
      if (has_user) {
        out += user;
        if (has_password) out += ":" + password;
        out += "@";
      }
      out += host;
    }
    out += path;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string URL::Redacted() const {
  // Without a host nothing tells which part of the text is a name, a
  // password or a token ("bob:pa55@proxy" is scheme "bob"), so none of it
  // may be shown.
  if (host.empty()) return "";
  std::string out;
  if (!scheme.empty()) out = scheme + ":";
  out += "//";
  if (has_user) out += has_password ? "xxxxx:xxxxx@" : "xxxxx@";
  out += host;
  out += path;
  return out;
}

std::optional<std::array<std::uint8_t, 16>> ParseIP(std::string_view s) {
  std::array<std::uint8_t, 16> ip{};
  auto parse4 = [](std::string_view t, std::uint8_t* out) {
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
      if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      int v = 0, digits = 0;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        v = v * 10 + (t[i] - '0');
        if (++digits > 3 || v > 255) return false;
        ++i;
      }
      if (digits > 1 && t[i - digits] == '0') return false;  // no octal-looking parts
      out[parts++] = static_cast<std::uint8_t>(v);
      if (parts < 4) {
        if (i >= t.size() || t[i] != '.') return false;
        ++i;
      }
    }
    return i == t.size();
  };
  if (s.find(':') == std::string_view::npos) {
    if (!parse4(s, &ip[12])) return std::nullopt;
    ip[10] = ip[11] = 0xff;
    return ip;
  }
  // IPv6: groups of up to four hex digits, one "::", an IPv4 tail allowed.
  int ellipsis = -1, n = 0;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    i = 2;
    if (i == s.size()) return ip;
  }
  while (i < s.size()) {
    std::size_t j = i;
    int v = 0;
    while (j < s.size() && IsHex(s[j]) && j - i < 4) v = v * 16 + HexVal(s[j++]);
    if (j == i) return std::nullopt;
    if (j < s.size() && s[j] == '.') {
      if (ellipsis < 0 && n != 12) return std::nullopt;
      if (n + 4 > 16 || !parse4(s.substr(i), &ip[n])) return std::nullopt;
      n += 4;
      i = s.size();
      break;
    }
    if (n + 2 > 16) return std::nullopt;
    ip[n++] = static_cast<std::uint8_t>(v >> 8);
    ip[n++] = static_cast<std::uint8_t>(v);
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':' || i + 1 == s.size()) return std::nullopt;
    ++i;
    if (s[i] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = n;
      if (++i == s.size()) break;
    }
  }
  if (ellipsis < 0) {
    if (n != 16) return std::nullopt;
    return ip;
  }
  if (n == 16) return std::nullopt;
  int gap = 16 - n;
  for (int k = n - 1; k >= ellipsis; --k) ip[k + gap] = ip[k];
  for (int k = ellipsis; k < ellipsis + gap; ++k) ip[k] = 0;
  return ip;
}

}  // namespace net
