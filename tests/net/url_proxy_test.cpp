// URL parsing, the proxy choice from configuration text and the environment,
// and NO_PROXY matching: the HTTP client's decisions that need no network.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <curl/curl.h>
#endif

#include "base/error.h"
#include "net/http.h"
#include "net/proxy.h"
#include "net/url.h"
#include "support/secret_run.h"

namespace {

TEST(ParseURL, AcceptsWhatGoAccepts) {
  struct Case {
    const char* raw;
    const char* scheme;
    const char* host;
    const char* path;
    const char* query;
    const char* opaque;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http", "127.0.0.1:8080", "", "", ""},
      {"https://api.example.com/v1", "https", "api.example.com", "/v1", "", ""},
      {"HTTP://Example.com:80/a%20b?x=1&y=2#frag", "http", "Example.com:80", "/a%20b", "x=1&y=2", ""},
      {"http://[::1]:3128/", "http", "[::1]:3128", "/", "", ""},
      {"localhost:8080", "localhost", "", "", "", "8080"},
      {"proxy.lan:3128", "proxy.lan", "", "", "", "3128"},
      {"/relative/path?q", "", "", "/relative/path", "q", ""},
      {"", "", "", "", "", ""},
      {"socks5://h:1080", "socks5", "h:1080", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto r = net::ParseURL(c.raw);
    ASSERT_TRUE(r.ok()) << base::ErrorText(r.err);
    EXPECT_EQ(r.value.scheme, c.scheme);
    EXPECT_EQ(r.value.host, c.host);
    EXPECT_EQ(r.value.path, c.path);
    EXPECT_EQ(r.value.raw_query, c.query);
    EXPECT_EQ(r.value.opaque, c.opaque);
  }
}

TEST(ParseURL, UserinfoPortAndRedaction) {
  auto r = net::ParseURL("http://us%65r:p%40ss@proxy.example:3128");
  ASSERT_TRUE(r.ok()) << base::ErrorText(r.err);
  EXPECT_TRUE(r.value.has_user);
  EXPECT_EQ(r.value.user, "user");
  EXPECT_EQ(r.value.password, "p@ss");
  EXPECT_EQ(r.value.Hostname(), "proxy.example");
  EXPECT_EQ(r.value.Port(), "3128");
  EXPECT_EQ(r.value.EffectivePort(), 3128);
  EXPECT_EQ(r.value.Redacted().find("p@ss"), std::string::npos);
  EXPECT_NE(r.value.Redacted().find("xxxxx"), std::string::npos);

  auto v6 = net::ParseURL("https://[fe80::1]/");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6.value.Hostname(), "fe80::1");
  EXPECT_EQ(v6.value.Port(), "");
  EXPECT_EQ(v6.value.EffectivePort(), 443);
}

TEST(ParseURL, RejectsWithGoMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:8080", "invalid URL: first path segment in URL cannot contain colon"},
      {":foo", "invalid URL: missing protocol scheme"},
      {"http://h:port/", "invalid URL: invalid port after host"},
      {"http://[::1", "invalid URL: missing ']' in host"},
      {"http://a b/", "invalid URL: invalid character in host name"},
      {"http://h/%zz", "invalid URL: invalid URL escape"},
      {"http://h/%4", "invalid URL: invalid URL escape"},
      {"http://h/\n", "invalid URL: net/url: invalid control character in URL"},
      {"http://us er@h/", "invalid URL: net/url: invalid userinfo"},
  };
  for (const auto& [raw, want] : cases) {
    auto r = net::ParseURL(raw);
    ASSERT_FALSE(r.ok()) << raw;
    EXPECT_EQ(base::ErrorText(r.err), want);
  }
}

// A text that fails to parse may hold a password anywhere (an unescaped "/"
// in it ends the host early), so its error shows none of it.
TEST(ParseURL, ErrorsQuoteNothingOfTheText) {
  struct Case {
    const char* raw;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {"http://bob:PASS@127.0.0.1:80x/v1", {"bob", "PASS", "127.0.0.1", "80x", "v1"}},
      {"http://bob:Pa/ss-SECRET@proxy.example:3128", {"bob", "Pa", "ss-SECRET", "proxy.example", "3128"}},
      {"http://bob:PA%zzSECRET@proxy.example:3128/", {"bob", "PA", "%zz", "SECRET", "proxy.example"}},
      {"http://bob:SECRET@pro xy.example/", {"bob", "SECRET", "pro", "xy.example"}},
      {"http://bob:SECRET@[::1/x", {"bob", "SECRET", "::1"}},
      {"http://bob SECRET@proxy.example/", {"bob", "SECRET", "proxy.example"}},
      {"http://bob:SECRET@proxy.example/\x7f", {"bob", "SECRET", "proxy.example"}},
      {"1bob:SECRET@proxy.example", {"bob", "SECRET", "proxy.example"}},
      {":bob:SECRET@proxy.example", {"bob", "SECRET", "proxy.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto r = net::ParseURL(c.raw);
    ASSERT_FALSE(r.ok());
    const std::string text = base::ErrorText(r.err);
    EXPECT_TRUE(text.starts_with("invalid URL: ")) << text;
    EXPECT_EQ(text.find('"'), std::string::npos) << text;
    for (const auto& h : c.hidden) EXPECT_EQ(text.find(h), std::string::npos) << h << " in " << text;
  }
}

TEST(URL, RedactedHidesCredentialsQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://bob@h:1/p?q=SECRET#frag", "http://xxxxx@h:1/p"},
      {"http://bob:pw@proxy.example:3128", "http://xxxxx:xxxxx@proxy.example:3128"},
      {"http://:pw@h/", "http://xxxxx:xxxxx@h/"},
      {"https://api.example.com/v1/chat?key=SECRET", "https://api.example.com/v1/chat"},
      {"https://api.example.com/v1?", "https://api.example.com/v1"},
      {"http://h/a#SECRET", "http://h/a"},
      {"socks5://u:p@[::1]:1080", "socks5://xxxxx:xxxxx@[::1]:1080"},
      // No host: nothing tells a password from the rest, so nothing is shown.
      {"bob:SECRET@proxy.example:3128", ""},
      {"http:bob:SECRET@h", ""},
      {"/relative?key=SECRET", ""},
      {"http://bob:SECRET@/x", ""},
  };
  for (const auto& [raw, want] : cases) {
    auto r = net::ParseURL(raw);
    ASSERT_TRUE(r.ok()) << raw << ": " << base::ErrorText(r.err);
    EXPECT_EQ(r.value.Redacted(), want) << raw;
  }
}

TEST(ParseURL, RequestTargetEscapesWhatMayNotBeSent) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h", "/"},
      {"http://h/v1/chat/completions", "/v1/chat/completions"},
      {"http://h/a b?q=a b", "/a%20b?q=a%20b"},
      {"http://h/x?", "/x?"},
      {"http://h/%E4%B8%AD?k=%20", "/%E4%B8%AD?k=%20"},
      {"http://h/\xe4\xb8\xad", "/%E4%B8%AD"},
  };
  for (const auto& [raw, want] : cases) {
    auto r = net::ParseURL(raw);
    ASSERT_TRUE(r.ok()) << raw;
    EXPECT_EQ(r.value.RequestTarget(), want) << raw;
  }
}

TEST(ParseIP, Literals) {
  EXPECT_TRUE(net::ParseIP("127.0.0.1"));
  EXPECT_TRUE(net::ParseIP("::1"));
  EXPECT_TRUE(net::ParseIP("::ffff:10.0.0.1"));
  EXPECT_EQ(*net::ParseIP("::ffff:10.0.0.1"), *net::ParseIP("10.0.0.1"));
  EXPECT_TRUE(net::ParseIP("2001:db8::8:800:200c:417a"));
  for (const char* bad : {"", "1.2.3", "1.2.3.256", "01.2.3.4", "a.com", "1::2::3", ":::", "12345::"}) {
    EXPECT_FALSE(net::ParseIP(bad)) << bad;
  }
}

// A configured proxy text is read as the environment's variables are (no
// "://" means http://) and is never bypassed: it gives that proxy, or an
// error for every request; never a direct connection, never the environment.
TEST(ProxyFromConfig, ConfiguredTextIsTheProxyOrAnError) {
  struct Case {
    const char* text;
    const char* want;  // the proxy chosen; "" for the environment's; "error"
  };
  const Case cases[] = {
      {"", "http://env:1"},
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://user:pw@proxy.example:8080/", "http://user:pw@proxy.example:8080/"},
      {"127.0.0.1:7890", "http://127.0.0.1:7890"},  // the form proxy tools show
      {"localhost:3128", "http://localhost:3128"},  // parses as scheme "localhost" without a host
      {"proxy.lan:3128", "http://proxy.lan:3128"},
      // Without a port: port 80, written out for the transport.
      {"127.0.0.1", "http://127.0.0.1:80"},
      {"proxy.lan", "http://proxy.lan:80"},
      {"http://proxy.lan:/", "http://proxy.lan:80/"},
      {"http://[::1]", "http://[::1]:80"},
      {"http://h:65535", "http://h:65535"},
      {"http://127.0.0.1:80x", "error"},
      // No host name, or a port no proxy can have.
      {":7890", "error"},
      {"http://:7890", "error"},
      {"al:pw@:7890", "error"},
      {"http://al:pw@:7890", "error"},
      {"http://h:99999", "error"},
      {"http://h:65536", "error"},
      {"http://h:0", "error"},
      // A colon in the host name: only an IPv6 address in brackets has one.
      {"al:pw@proxy.lan:8080:", "error"},
      {"http://proxy.lan:8080:", "error"},
      {"::1", "error"},
      {"http://::1:3128", "error"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"proxy.lan:", "http://proxy.lan:80"},
      // Brackets hold an IPv6 address, with an optional zone after "%25".
      {"[::1]:3128", "http://[::1]:3128"},
      {"user@[::1]:3128", "http://user@[::1]:3128"},
      {"[::1]", "http://[::1]:80"},
      {"[fe80::1%25eth0]:3128", "http://[fe80::1%25eth0]:3128"},
      {"[::ffff:127.0.0.1]:3128", "http://[::ffff:127.0.0.1]:3128"},
      {"al:pw@[a:b]:3128", "error"},
      {"al:pw@[:]:3128", "error"},
      {"[proxy.lan:8080]:3128", "error"},
      {"[127.0.0.1]:3128", "error"},
      {"[::1]x]:3128", "error"},
      {"[fe80::1%2541]:3128", "http://[fe80::1%2541]:3128"},
      {"[fe80::1%25]:3128", "error"},
      {"[fe80::1%25eth%3A0]:3128", "error"},
      {"[fe80::1%25eth0eth0eth0eth0]:3128", "error"},
      // A host name holds no escape, and only the characters of a name.
      {"al:pw@proxy.invalid%3A8080", "error"},
      {"al:pw@proxy%2Elan:3128", "error"},
      {"al:pw@pro<xy:3128", "error"},
      {"al:pw@pro+xy:3128", "error"},
      {"pro_xy.lan:3128", "http://pro_xy.lan:3128"},
      {"socks5://127.0.0.1:1080", "error"},
      {"http://", "error"},
      {" http://127.0.0.1:3128", "error"},
      {"http://h:bad", "error"},
  };
  auto target = net::ParseURL("http://a.com/v1/chat/completions");
  ASSERT_TRUE(target.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto setting = net::ProxyFromConfig(c.text);
    EXPECT_EQ(setting.mode, *c.text ? net::ProxyMode::Fixed : net::ProxyMode::Environment);
    auto r = net::ChooseProxy(setting, target.value, [](const char* n) {
      return std::string(n) == "HTTP_PROXY" ? "http://env:1" : "";
    });
    if (std::string(c.want) == "error") {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(base::ErrorText(r.err).find(" in proxy_url: "), std::string::npos) << base::ErrorText(r.err);
      continue;
    }
    ASSERT_TRUE(r.ok()) << base::ErrorText(r.err);
    ASSERT_TRUE(r.value.has_value());
    EXPECT_EQ(r.value->String(), c.want);
  }
}

#ifndef _WIN32
// libcurl refuses a proxy address its URL parser does not take, and its
// error quotes the address, password and all. Whatever proxy the program
// lets through, libcurl's own parser takes, as the transport writes it.
TEST(ChooseProxy, WhatItChoosesLibcurlParses) {
  std::vector<std::string> hosts = {"[::1]:3128", "[fe80::1%25eth0]:3128", "[fe80::1%25abcdefghijklmno]:3128",
                                    "[fe80::1%25abcdefghijklmnop]:3128", "[::ffff:1.2.3.4]", "[1::2:3:4:5:6:7]",
                                    "[::]:1", "prö.xy:3128", "proxy.lan:", "127.0.0.1:7890"};
  for (char c = 0x21; c < 0x7f; ++c) {
    for (const char* at : {"pro@xy:3128", "[::1@]:3128", "[fe80::1%25e@]:3128", "[@::1]:3128"}) {
      std::string host = at;
      host[host.find('@')] = c;
      hosts.push_back(host);
    }
  }
  auto target = net::ParseURL("http://a.com/");
  ASSERT_TRUE(target.ok());
  int chosen = 0;
  for (const std::string& host : hosts) {
    auto r = net::ChooseProxy(net::ProxyFromConfig("al:pw@" + host), target.value, [](const char*) { return ""; });
    if (!r.ok()) continue;
    ++chosen;
    const std::string url = "http://al:pw@" + r.value->host;
    CURLU* u = curl_url();
    const CURLUcode uc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
    curl_url_cleanup(u);
    EXPECT_EQ(uc, CURLUE_OK) << url << ": " << curl_url_strerror(uc);
  }
  EXPECT_GT(chosen, 10) << "the table holds proxies the program takes";
}
#endif

TEST(NoProxy, Matching) {
  struct Case {
    const char* no_proxy;
    const char* url;
    bool direct;
  };
  const Case cases[] = {
      {"", "http://a.com/", false},
      {"*", "http://anything.example/", true},
      {"a.com", "http://a.com/", true},
      {"a.com", "http://x.y.a.com/", true},
      {"a.com", "http://ba.com/", false},
      {".a.com", "http://a.com/", false},
      {".a.com", "http://x.a.com/", true},
      {"*.a.com", "http://x.a.com/", true},
      {"*.a.com", "http://a.com/", false},
      {" A.COM ", "http://a.com/", true},
      {"a.com", "http://A.Com/", true},
      {"a.com:8080", "http://a.com:8080/", true},
      {"a.com:8080", "http://a.com/", false},
      {"a.com:443", "https://a.com/", true},
      {"127.0.0.1", "http://127.0.0.1:9/", true},
      {"127.0.0.1", "http://127.0.0.2/", false},
      {"127.0.0.1:8080", "http://127.0.0.1:9/", false},
      {"10.0.0.0/8", "http://10.1.2.3/", true},
      {"10.0.0.0/8", "http://11.1.2.3/", false},
      {"::1", "http://[::1]:80/", true},
      {"[::1]:80", "http://[::1]/", true},
      {"fe80::/10", "http://[fe80::1]/", true},
      {"x.com, ,a.com", "http://a.com/", true},
      {"x.com,y.com", "http://a.com/", false},
  };
  for (const auto& c : cases) {
    auto u = net::ParseURL(c.url);
    ASSERT_TRUE(u.ok()) << c.url;
    EXPECT_EQ(net::NoProxyMatches(c.no_proxy, u.value), c.direct) << c.no_proxy << " / " << c.url;
  }
}

TEST(ChooseProxy, EnvironmentFixedAndDirect) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    net::ProxyMode mode;
    const char* fixed_url;
    Env env;
    const char* target;
    const char* want;  // proxy URL, "" for direct, "error" for an error
  };
  const auto env_mode = net::ProxyMode::Environment;
  const Case cases[] = {
      {"http target uses HTTP_PROXY", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://a.com/", "http://p:1"},
      {"lower case form", env_mode, "", {{"http_proxy", "http://q:2"}}, "http://a.com/", "http://q:2"},
      {"upper case first", env_mode, "", {{"HTTP_PROXY", "http://p:1"}, {"http_proxy", "http://q:2"}}, "http://a.com/",
       "http://p:1"},
      {"empty upper skipped", env_mode, "", {{"HTTP_PROXY", ""}, {"http_proxy", "http://q:2"}}, "http://a.com/",
       "http://q:2"},
      {"https target uses HTTPS_PROXY", env_mode, "", {{"HTTP_PROXY", "http://p:1"}, {"HTTPS_PROXY", "http://s:3"}},
       "https://a.com/", "http://s:3"},
      {"https target ignores HTTP_PROXY", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "https://a.com/", ""},
      {"value without scheme", env_mode, "", {{"HTTP_PROXY", "127.0.0.1:3128"}}, "http://a.com/", "http://127.0.0.1:3128"},
      {"NO_PROXY", env_mode, "", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.com"}}, "http://x.a.com/", ""},
      {"no_proxy", env_mode, "", {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "a.com"}}, "http://a.com/", ""},
      {"NO_PROXY elsewhere", env_mode, "", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "b.com"}}, "http://a.com/",
       "http://p:1"},
      {"nothing set", env_mode, "", {}, "http://a.com/", ""},
      {"bad value", env_mode, "", {{"HTTP_PROXY", "http://p:bad"}}, "http://a.com/", "error"},
      {"socks not supported", env_mode, "", {{"HTTP_PROXY", "socks5://p:1"}}, "http://a.com/", "error"},
      {"fixed ignores environment", net::ProxyMode::Fixed, "http://f:9", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*"}},
       "http://a.com/", "http://f:9"},
      {"direct ignores environment", net::ProxyMode::Direct, "", {{"HTTP_PROXY", "http://p:1"}}, "http://a.com/", ""},
      // This machine's own servers are never reached through the environment's proxy.
      {"localhost", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://localhost:11434/v1", ""},
      {"localhost in capitals", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://LocalHost/", ""},
      {"127.0.0.1", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.1:8080/", ""},
      {"elsewhere in 127/8", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://127.254.0.9/", ""},
      {"[::1]", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://[::1]:11434/v1", ""},
      {"https to loopback", env_mode, "", {{"HTTPS_PROXY", "http://s:3"}}, "https://127.0.0.1/", ""},
      {"a name under localhost's name", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://localhost.example.com/",
       "http://p:1"},
      {"128.0.0.1", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://128.0.0.1/", "http://p:1"},
      {"[::2]", env_mode, "", {{"HTTP_PROXY", "http://p:1"}}, "http://[::2]/", "http://p:1"},
      {"fixed applies to loopback too", net::ProxyMode::Fixed, "http://f:9", {}, "http://127.0.0.1:11434/v1",
       "http://f:9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = net::ParseURL(c.target);
    ASSERT_TRUE(target.ok());
    Env env = c.env;
    const net::ProxySetting setting{c.mode, c.fixed_url};
    auto r = net::ChooseProxy(setting, target.value, [&](const char* n) { return env[n]; });
    if (std::string(c.want) == "error") {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << base::ErrorText(r.err);
    EXPECT_EQ(r.value ? r.value->String() : "", c.want);
  }
}

// Proxy errors name the setting or variable that was read and hold no part
// of a user name or password, whether the value parses or not.
TEST(ChooseProxy, ErrorsNameTheSourceAndHideCredentials) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    net::ProxyMode mode;
    const char* fixed_url;
    Env env;
    const char* target;
    const char* user;
    const char* password;
    const char* want;
  };
  const auto env_mode = net::ProxyMode::Environment;
  const char* unparsable = "http://bob:Pa/ss-SECRET@proxy.example:3128";  // "/" ends the host: port ":Pa"
  const char* schemeless = "bob:pa/SECRET@proxy.example:3128";            // parses as scheme "bob"
  const char* socks = "socks5://bob:sOcks-SECRET@proxy.example:1080";
  const Case cases[] = {
      {env_mode, "", {{"HTTP_PROXY", unparsable}}, "http://a.com/", "bob", "Pa/ss-SECRET",
       "invalid proxy address in HTTP_PROXY: invalid URL: invalid port after host"},
      {env_mode, "", {{"http_proxy", "http://bob:PASS@127.0.0.1:80x/v1"}}, "http://a.com/", "bob", "PASS",
       "invalid proxy address in http_proxy: invalid URL: invalid port after host"},
      {env_mode, "", {{"HTTPS_PROXY", ""}, {"https_proxy", schemeless}}, "https://a.com/", "bob", "pa/SECRET",
       "unsupported proxy in https_proxy: only http:// proxies are supported"},
      {env_mode, "", {{"HTTPS_PROXY", socks}}, "https://a.com/", "bob", "sOcks-SECRET",
       "unsupported proxy \"socks5://xxxxx:xxxxx@proxy.example:1080\" in HTTPS_PROXY: only http:// proxies are "
       "supported"},
      {net::ProxyMode::Fixed, socks, {}, "http://a.com/", "bob", "sOcks-SECRET",
       "unsupported proxy \"socks5://xxxxx:xxxxx@proxy.example:1080\" in proxy_url: only http:// proxies are "
       "supported"},
      {net::ProxyMode::Fixed, schemeless, {}, "http://a.com/", "bob", "pa/SECRET",
       "unsupported proxy in proxy_url: only http:// proxies are supported"},
      {net::ProxyMode::Fixed, unparsable, {}, "http://a.com/", "bob", "Pa/ss-SECRET",
       "invalid proxy address in proxy_url: invalid URL: invalid port after host"},
      // Addresses that parse but name no proxy: the transport never sees
      // them, so its own error (which quotes the address) cannot be made.
      {net::ProxyMode::Fixed, "bob:pw-SECRET@:7890", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: no host name"},
      {net::ProxyMode::Fixed, "http://bob:pw-SECRET@:7890", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: no host name"},
      {net::ProxyMode::Fixed, "bob:pw-SECRET@h:99999", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: invalid port"},
      {env_mode, "", {{"HTTP_PROXY", ":7890"}}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in HTTP_PROXY: no host name"},
      {env_mode, "", {{"https_proxy", "bob:pw-SECRET@:7890"}}, "https://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in https_proxy: no host name"},
      {env_mode, "", {{"HTTPS_PROXY", "http://bob:pw-SECRET@h:0"}}, "https://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in HTTPS_PROXY: invalid port"},
      {net::ProxyMode::Fixed, "bob:pw-SECRET@proxy.lan:8080:", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: colon in host name"},
      {env_mode, "", {{"http_proxy", "http://bob:pw-SECRET@proxy.lan:8080:"}}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in http_proxy: colon in host name"},
      {env_mode, "", {{"HTTPS_PROXY", "::1"}}, "https://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in HTTPS_PROXY: colon in host name"},
      {net::ProxyMode::Fixed, "bob:pw-SECRET@[a:b]:3128", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: host in brackets is not an IPv6 address"},
      {env_mode, "", {{"HTTP_PROXY", "http://bob:pw-SECRET@[proxy.lan:8080]:3128"}}, "http://a.com/", "bob",
       "pw-SECRET", "invalid proxy address in HTTP_PROXY: host in brackets is not an IPv6 address"},
      {env_mode, "", {{"https_proxy", "bob:pw-SECRET@[:]:3128"}}, "https://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in https_proxy: host in brackets is not an IPv6 address"},
      {net::ProxyMode::Fixed, "bob:pw-SECRET@proxy.invalid%3A8080", {}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in proxy_url: escape in host name"},
      {env_mode, "", {{"HTTPS_PROXY", "http://bob:pw-SECRET@proxy.invalid%3A8080"}}, "https://a.com/", "bob",
       "pw-SECRET", "invalid proxy address in HTTPS_PROXY: escape in host name"},
      {env_mode, "", {{"http_proxy", "bob:pw-SECRET@pro<xy:3128"}}, "http://a.com/", "bob", "pw-SECRET",
       "invalid proxy address in http_proxy: invalid character in host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto target = net::ParseURL(c.target);
    ASSERT_TRUE(target.ok());
    Env env = c.env;
    auto r = net::ChooseProxy({c.mode, c.fixed_url}, target.value, [&](const char* n) { return env[n]; });
    ASSERT_FALSE(r.ok());
    const std::string text = base::ErrorText(r.err);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(text.find(c.user), std::string::npos) << text;
    EXPECT_EQ(testsupport::SecretRun(text, c.password), "") << text;
  }
}

TEST(Response, HeaderIsCaseInsensitiveAndFirst) {
  net::Response r;
  r.headers = {{"Retry-After", "30"}, {"X-Multi", "a"}, {"x-multi", "b"}};
  EXPECT_EQ(r.Header("retry-after"), "30");
  EXPECT_EQ(r.Header("X-MULTI"), "a");
  EXPECT_EQ(r.Header("Missing"), "");
}

}  // namespace
