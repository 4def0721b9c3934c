// The HTTP client against real loopback servers (tests/support): libcurl on
// Linux, WinHTTP under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/context.h"
#include "base/error.h"
#include "net/http.h"
#include "support/fake_server.h"
#include "support/secret_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::FakeServer;
using testsupport::Reply;

// Sets (or with nullopt removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& v) {
#ifdef _WIN32
    std::wstring n(name_.begin(), name_.end());
    std::wstring w = v ? std::wstring(v->begin(), v->end()) : L"";
    SetEnvironmentVariableW(n.c_str(), v ? w.c_str() : nullptr);
#else
    if (v) {
      setenv(name_.c_str(), v->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// No proxy variable of the machine running the tests may reach them.
class HttpTest : public ::testing::Test {
 protected:
  ScopedEnv e1_{"HTTP_PROXY", std::nullopt}, e2_{"http_proxy", std::nullopt};
  ScopedEnv e3_{"HTTPS_PROXY", std::nullopt}, e4_{"https_proxy", std::nullopt};
  ScopedEnv e5_{"NO_PROXY", std::nullopt}, e6_{"no_proxy", std::nullopt};
  FakeServer server_;

  static std::shared_ptr<net::Client> Client(std::chrono::milliseconds timeout = 5s,
                                             net::ProxySetting proxy = {net::ProxyMode::Direct, ""}) {
    net::Options o;
    o.proxy = std::move(proxy);
    o.timeout = timeout;
    return net::NewClient(o);
  }

  net::Request Get(const std::string& path) { return {"GET", server_.BaseURL() + path, {}, false, ""}; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST_F(HttpTest, RequestsArriveByteForByte) {
  std::string binary("a\0b\xff\r\n{\"x\":\"<&>\"}", 17);
  struct Case {
    const char* name;
    net::Request req;
    const char* want_target;
  };
  const Case cases[] = {
      {"GET with Content-Type and no body",
       {"GET", server_.BaseURL() + "/billing/balance?x=1", {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}}, false, ""},
       "/billing/balance?x=1"},
      {"POST with a binary body",
       {"POST", server_.BaseURL() + "/v1/chat/completions", {{"Content-Type", "application/json"}, {"X-Request-Id", "r-1"}}, true, binary},
       "/v1/chat/completions"},
      {"POST with an empty body", {"POST", server_.BaseURL() + "/auth/logout", {}, true, ""}, "/auth/logout"},
  };
  auto client = Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Reset();
    server_.Script("*", Reply::Json(200, "{}"));
    net::Response resp;
    ASSERT_EQ(client->Do(base::Context::Background(), c.req, &resp), nullptr);
    auto got = server_.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, c.req.method);
    EXPECT_EQ(got[0].target, c.want_target);
    EXPECT_EQ(got[0].body, c.req.body);
    for (const auto& [name, value] : c.req.headers) EXPECT_EQ(got[0].Header(name), value) << name;
    if (c.req.method == "POST") {
      EXPECT_EQ(got[0].Header("Content-Length"), std::to_string(c.req.body.size()));
    }
    if (c.req.headers.empty()) {
      EXPECT_FALSE(got[0].HasHeader("Content-Type"));
    }
  }
}

TEST_F(HttpTest, StatusTextHeadersAndBody) {
  struct Case {
    Reply reply;
    const char* status_text;
  };
  Reply ok = Reply::Json(200, "{\"english\":\"Hi.\",\"chinese\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}");
  Reply limited = Reply::Json(429, "{\"error\":{\"code\":\"RATE\",\"message\":\"slow\"}}");
  limited.headers.push_back({"Retry-After", "30"});
  Reply html;
  html.status = 500;
  html.headers = {{"Content-Type", "text/html"}, {"X-Multi", "one"}, {"X-Multi", "two"}};
  html.body = "<html>oops</html>";
  Reply custom;
  custom.status = 403;
  custom.reason = "Trial Over";
  custom.body = "";
  const Case cases[] = {{ok, "200 OK"}, {limited, "429 Too Many Requests"}, {html, "500 Internal Server Error"},
                        {custom, "403 Trial Over"}};
  auto client = Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_text);
    server_.Script("/x", c.reply);
    net::Response resp;
    ASSERT_EQ(client->Do(base::Context::Background(), Get("/x"), &resp), nullptr);
    EXPECT_EQ(resp.status, c.reply.status);
    EXPECT_EQ(resp.status_text, c.status_text);
    EXPECT_EQ(resp.body, c.reply.body);
    for (const auto& [name, value] : c.reply.headers) {
      bool found = false;
      for (const auto& [k, v] : resp.headers) found |= (k == name && v == value);
      EXPECT_TRUE(found) << name << ": " << value;
    }
  }
  // Two headers of one name stay two, in order; Header() gives the first.
  server_.Script("/x", html);
  net::Response resp;
  ASSERT_EQ(client->Do(base::Context::Background(), Get("/x"), &resp), nullptr);
  EXPECT_EQ(resp.Header("x-multi"), "one");
}

TEST_F(HttpTest, BodyIsCutAtOneMebibyte) {
  struct Case {
    const char* name;
    std::size_t pad;
    Reply::Mode mode;
    std::size_t want;
  };
  const Case cases[] = {
      {"3 MiB body", 3u << 20, Reply::Mode::Normal, net::kMaxBody},
      {"endless body", 0, Reply::Mode::Endless, net::kMaxBody},
      {"exactly 1 MiB", net::kMaxBody - 2, Reply::Mode::Normal, net::kMaxBody},
      {"1 MiB minus one", net::kMaxBody - 3, Reply::Mode::Normal, net::kMaxBody - 1},
  };
  // A client that read everything would wait for the endless body until the
  // time-out, which is an error; so a successful answer proves that reading
  // stopped at the cut.
  auto client = Client(10s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r;
    r.body = "{\"";
    r.pad = c.pad;
    r.mode = c.mode;
    server_.Script("/big", r);
    net::Response resp;
    auto err = client->Do(base::Context::Background(), Get("/big"), &resp);
    ASSERT_EQ(err, nullptr) << base::ErrorText(err);
    EXPECT_EQ(resp.status, 200);
    ASSERT_EQ(resp.body.size(), c.want);
    EXPECT_EQ(resp.body.substr(0, 3), "{\"a");
  }
}

TEST_F(HttpTest, OverallTimeOut) {
  struct Case {
    const char* name;
    Reply reply;
    int want_status;  // what the response holds after the failure
  };
  Reply slow;
  slow.delay_ms = 3000;
  Reply stuck_body;
  stuck_body.body = "{\"partial\":";
  stuck_body.mode = Reply::Mode::StallInBody;
  const Case cases[] = {{"slow answer", slow, 0}, {"body never ends", stuck_body, 200}};
  auto client = Client(300ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script("/slow", c.reply);
    net::Response resp;
    auto start = Clock::now();
    auto err = client->Do(base::Context::Background(), Get("/slow"), &resp);
    double took = Seconds(Clock::now() - start);
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(base::Is(err, net::ErrTimeout)) << base::ErrorText(err);
    EXPECT_FALSE(base::Is(err, base::ErrDeadlineExceeded));
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(resp.status, c.want_status);
    EXPECT_EQ(resp.body, "");
  }
}

TEST_F(HttpTest, CallersContextEndsAStalledExchangeWithItsOwnError) {
  Reply stall;
  stall.mode = Reply::Mode::Stall;
  Reply stuck_body;
  stuck_body.body = "{";
  stuck_body.mode = Reply::Mode::StallInBody;
  struct Case {
    const char* name;
    Reply reply;
    bool cancel;  // else a deadline 600 ms ahead (room for the headers on a loaded machine)
    int want_status;
  };
  const Case cases[] = {
      {"deadline while waiting for the answer", stall, false, 0},
      {"cancel while waiting for the answer", stall, true, 0},
      {"deadline while reading the body", stuck_body, false, 200},
      {"cancel while reading the body", stuck_body, true, 200},
  };
  auto client = Client(10s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Reset();
    server_.Script("/stall", c.reply);
    auto ctx = c.cancel ? base::Context::WithCancel(base::Context::Background())
                        : base::Context::WithTimeout(base::Context::Background(), 600ms);
    std::thread canceller;
    Clock::time_point cancelled_at{};
    if (c.cancel) {
      canceller = std::thread([&] {
        server_.WaitForRequests(1);
        std::this_thread::sleep_for(300ms);  // the headers are in by then
        cancelled_at = Clock::now();
        ctx.Cancel();
      });
    }
    net::Response resp;
    auto err = client->Do(ctx, Get("/stall"), &resp);
    auto end = Clock::now();
    if (canceller.joinable()) canceller.join();
    // The context's own fixed error, not wrapped: comparable by identity.
    EXPECT_EQ(err.get(), (c.cancel ? base::ErrCanceled : base::ErrDeadlineExceeded).get()) << base::ErrorText(err);
    if (c.cancel) {
      EXPECT_LT(Seconds(end - cancelled_at), 0.5);
    } else {
      EXPECT_LT(Seconds(end - (*ctx.Deadline())), 0.5);
    }
    EXPECT_EQ(resp.status, c.want_status);
  }
}

TEST_F(HttpTest, DoneContextSendsNothing) {
  server_.SetDefault(Reply::Json(200, "{}"));
  auto ctx = base::Context::WithCancel(base::Context::Background());
  ctx.Cancel();
  net::Response resp;
  EXPECT_EQ(Client()->Do(ctx, Get("/x"), &resp).get(), base::ErrCanceled.get());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, TransportFailures) {
  Reply drop;
  drop.mode = Reply::Mode::Drop;
  server_.Script("/drop", drop);
  auto client = Client();
  net::Response resp;
  auto err = client->Do(base::Context::Background(), Get("/drop"), &resp);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(resp.status, 0);
  EXPECT_NE(base::ErrorText(err).find("Get \"" + server_.BaseURL() + "/drop\": "), std::string::npos)
      << base::ErrorText(err);

  // Nothing listens on port 1 of the loopback interface.
  err = client->Do(base::Context::Background(), {"POST", "http://127.0.0.1:1/x", {}, true, "{}"}, &resp);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(resp.status, 0);
  EXPECT_FALSE(base::Is(err, net::ErrTimeout));
}

// Redirects are followed; a failure on the way is a transport failure (no
// status in the response), never a failed read of the redirect's own answer.
TEST_F(HttpTest, FailuresAfterARedirect) {
  // 307 keeps the method and body. (Wine's WinHTTP fails a POST redirected
  // with 301, 302 or 303 at once, error 12019, without following it.)
  auto redirect = [](const std::string& to) {
    Reply r;
    r.status = 307;
    r.headers = {{"Location", to}};
    r.body = "moved";
    return r;
  };
  Reply stall;
  stall.mode = Reply::Mode::Stall;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> scripts;
    std::optional<Reply> fallback;  // the default reply
    bool deadline;                  // the caller's 300 ms deadline ends it
  };
  const Case cases[] = {
      {"redirect to a closed port", {{"/a", redirect("http://127.0.0.1:1/b")}}, std::nullopt, false},
      {"endless redirects", {}, redirect("/a"), false},
      {"deadline on the redirected request", {{"/a", redirect("/slow")}, {"/slow", stall}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Reset();
    for (const auto& [path, reply] : c.scripts) server_.Script(path, reply);
    if (c.fallback) server_.SetDefault(*c.fallback);
    auto ctx = base::Context::WithTimeout(base::Context::Background(), c.deadline ? 300ms : 10s);
    net::Response resp;
    auto err = Client()->Do(ctx, {"POST", server_.BaseURL() + "/a", {}, true, "{}"}, &resp);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(resp.status, 0) << base::ErrorText(err);
    EXPECT_EQ(resp.status_text, "");
    EXPECT_EQ(err == base::ErrDeadlineExceeded, c.deadline) << base::ErrorText(err);
  }
  // A redirect to a path that answers is followed to its answer.
  server_.Reset();
  server_.Script("/a", redirect("/b"));
  server_.Script("/b", Reply::Json(200, "{\"at\":\"b\"}"));
  net::Response resp;
  auto err = Client()->Do(base::Context::Background(), Get("/a"), &resp);
  ASSERT_EQ(err, nullptr) << base::ErrorText(err);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "{\"at\":\"b\"}");
}

TEST_F(HttpTest, RequestsThatCannotBeBuiltAreNotSent) {
  server_.SetDefault(Reply::Json(200, "{}"));
  struct Case {
    net::Request req;
    const char* want;  // text of the error, or a part of it
  };
  const std::string base = server_.BaseURL();
  const Case cases[] = {
      {{"POST", "127.0.0.1:8080/chat/completions", {}, true, "{}"},
       "invalid URL: first path segment in URL cannot contain colon"},
      {{"GET", "ftp://127.0.0.1/x", {}, false, ""}, "unsupported protocol scheme \"ftp\""},
      {{"GET", "http:///x", {}, false, ""}, "no Host in request URL"},
      {{"GET", base + "/x", {{"Authorization", "Bearer k\r\nX-Evil: 1"}}, false, ""},
       "invalid header field value for \"Authorization\""},
      {{"GET", base + "/x", {{"Bad Name", "v"}}, false, ""}, "invalid header field name"},
      {{"GET", base + "/x", {}, false, ""}, nullptr},  // the control: this one is sent
  };
  auto client = Client();
  for (const auto& c : cases) {
    net::Response resp;
    auto err = client->Do(base::Context::Background(), c.req, &resp);
    if (!c.want) {
      EXPECT_EQ(err, nullptr) << base::ErrorText(err);
      continue;
    }
    ASSERT_NE(err, nullptr) << c.want;
    EXPECT_NE(base::ErrorText(err).find(c.want), std::string::npos) << base::ErrorText(err);
  }
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpTest, Proxies) {
  const std::string proxy = server_.StartProxy();
  const std::string byName = "http://localhost:" + std::to_string(server_.Port());
  const net::ProxySetting direct{net::ProxyMode::Direct, ""};
  struct Case {
    const char* name;
    net::ProxySetting setting;
    std::optional<std::string> http_proxy, no_proxy;
    bool via_proxy;
    bool localhost = false;  // the server named "localhost" instead of 127.0.0.1
  };
  const Case cases[] = {
      {"fixed", net::ProxyFromConfig(proxy), std::nullopt, std::nullopt, true},
      {"fixed ignores NO_PROXY", net::ProxyFromConfig(proxy), std::nullopt, "*", true},
      {"fixed, server named localhost", net::ProxyFromConfig(proxy), std::nullopt, std::nullopt, true, true},
      {"fixed without scheme", net::ProxyFromConfig(proxy.substr(7)), std::nullopt, std::nullopt, true},
      {"direct ignores the environment", direct, proxy, std::nullopt, false},
      // The environment's proxy cannot reach this machine's own servers.
      {"environment proxy, server on 127.0.0.1", net::ProxyFromConfig(""), proxy, std::nullopt, false},
      {"environment proxy, server named localhost", net::ProxyFromConfig(""), proxy, std::nullopt, false, true},
      {"environment NO_PROXY", net::ProxyFromConfig(""), proxy, "localhost,127.0.0.1", false},
      {"environment, nothing set", net::ProxyFromConfig(""), std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv hp("HTTP_PROXY", c.http_proxy), np("NO_PROXY", c.no_proxy);
    auto client = Client(5s, c.setting);
    server_.Reset();
    server_.SetDefault(Reply::Json(200, "{\"ok\":true}"));
    net::Response resp;
    auto err = client->Do(base::Context::Background(),
                          {"POST", (c.localhost ? byName : server_.BaseURL()) + "/v1/chat/completions",
                           {{"Content-Type", "application/json"}}, true, "{\"k\":1}"},
                          &resp);
    ASSERT_EQ(err, nullptr) << base::ErrorText(err);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "{\"ok\":true}");
    auto got = server_.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "{\"k\":1}");
    EXPECT_EQ(got[0].Header("Via").find("tinyproxy") != std::string::npos, c.via_proxy) << got[0].Header("Via");
  }

  // Any other host goes through the environment's proxy: the proxy itself
  // answers for a name that does not resolve; without it the lookup fails.
  struct Elsewhere {
    const char* name;
    std::optional<std::string> http_proxy, no_proxy;
    bool via_proxy;
  };
  for (const Elsewhere& c : {Elsewhere{"HTTP_PROXY", proxy, std::nullopt, true},
                             Elsewhere{"HTTP_PROXY without scheme", proxy.substr(7), std::nullopt, true},
                             Elsewhere{"NO_PROXY names the host", proxy, "nimbra-test.invalid", false}}) {
    SCOPED_TRACE(c.name);
    ScopedEnv hp("HTTP_PROXY", c.http_proxy), np("NO_PROXY", c.no_proxy);
    net::Response resp;
    auto err = Client(5s, net::ProxyFromConfig(""))->Do(base::Context::Background(),
                                                        {"GET", "http://nimbra-test.invalid/x", {}, false, ""}, &resp);
    if (c.via_proxy) {
      ASSERT_EQ(err, nullptr) << base::ErrorText(err);
      EXPECT_TRUE(resp.Header("Server").starts_with("tinyproxy")) << resp.status_text;
    } else {
      EXPECT_NE(err, nullptr);
      EXPECT_EQ(resp.status, 0);
    }
  }
}

// A proxy's user name and password may hold any byte: written
// percent-encoded in the proxy URL, they reach the proxy as they are. The
// session's server plays the proxy and records what it is sent.
TEST_F(HttpTest, ProxyCredentialsArriveIntact) {
  const std::string proxy =
      "http://b%40b%2Fo%20b:p%2F%3F%23%20%40ss:wd@127.0.0.1:" + std::to_string(server_.Port());
  struct Case {
    const char* name;
    net::ProxySetting setting;
    std::optional<std::string> http_proxy;
  };
  const Case cases[] = {
      {"proxy_url", net::ProxyFromConfig(proxy), std::nullopt},
      {"HTTP_PROXY", net::ProxyFromConfig(""), proxy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.setting.mode, net::ProxyMode::Direct);
    ScopedEnv hp("HTTP_PROXY", c.http_proxy);
    server_.Reset();
    server_.SetDefault(Reply::Json(200, "{\"ok\":true}"));
#ifdef _WIN32
    // WinHTTP sends proxy credentials only when the proxy asks for them;
    // libcurl sends Basic credentials with the first request.
    Reply challenge;
    challenge.status = 407;
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"p\""}};
    server_.Script("*", challenge);
    const std::size_t want_requests = 2;
    const char* want_target = "http://nimbra-test.invalid:80/v1/chat?x=1";  // WinHTTP names the port
#else
    const std::size_t want_requests = 1;
    const char* want_target = "http://nimbra-test.invalid/v1/chat?x=1";
#endif
    net::Response resp;
    auto err = Client(5s, c.setting)
                   ->Do(base::Context::Background(),
                        {"POST", "http://nimbra-test.invalid/v1/chat?x=1", {}, true, "{\"k\":1}"}, &resp);
    ASSERT_EQ(err, nullptr) << base::ErrorText(err);
    EXPECT_EQ(resp.status, 200);
    auto got = server_.Requests();
    ASSERT_EQ(got.size(), want_requests);
    const auto& last = got.back();
    EXPECT_EQ(last.target, want_target);
    EXPECT_EQ(last.body, "{\"k\":1}");
    const std::string auth = last.Header("Proxy-Authorization");
    ASSERT_TRUE(auth.starts_with("Basic ")) << auth;
    auto decoded = base::Base64Decode(auth.substr(6));
    ASSERT_TRUE(decoded) << auth;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "b@b/o b:p/?# @ss:wd");
  }
}

// Error texts show a URL without its user name, password, query and
// fragment, and nothing of a URL that does not parse or has no host.
TEST_F(HttpTest, ErrorTextsHideCredentials) {
  struct Case {
    const char* name;
    net::ProxySetting setting;
    std::optional<std::string> http_proxy;
    net::Request req;
    std::string want;  // the whole text, or with `prefix` its start
    bool prefix;
    std::vector<std::string> secrets;  // none of their 4-byte runs may show
  };
  const std::string base = server_.BaseURL();
  const net::ProxySetting direct{net::ProxyMode::Direct, ""};
  const Case cases[] = {
      {"refused port", direct, std::nullopt,
       {"POST", "http://bobby:PASS-SECRET@127.0.0.1:1/x?key=QUERY-SECRET#FRAG-SECRET", {}, true, "{}"},
       "Post \"http://xxxxx:xxxxx@127.0.0.1:1/x\": ", true,
       {"bobby", "PASS-SECRET", "QUERY-SECRET", "FRAG-SECRET"}},
      // A host that Go's rules accept and libcurl refuses, with a message
      // that would quote the proxy URL it was given, credentials and all:
      // the program refuses it first.
      {"proxy that libcurl refuses", net::ProxyFromConfig("http://bobby:Pz%2Fq%20q%23Kw@pro<xy:3128"), std::nullopt,
       {"GET", base + "/x", {}, false, ""},
       "Get \"" + base + "/x\": invalid proxy address in proxy_url: invalid character in host name", false,
       {"bobby", "Pz/q q#Kw"}},
      {"environment proxy that does not parse", net::ProxyFromConfig(""),
       "http://bobby:Pa/ss-SECRET@corp-gw.example:3128", {"GET", "http://nimbra-test.invalid/x", {}, false, ""},
       "Get \"http://nimbra-test.invalid/x\": invalid proxy address in HTTP_PROXY: invalid URL: invalid port after "
       "host",
       false, {"bobby", "Pa/ss-SECRET", "corp-gw.example"}},
      {"URL that does not parse", direct, std::nullopt, {"GET", "http://bobby:PASS@127.0.0.1:80x/v1", {}, false, ""},
       "invalid URL: invalid port after host", false, {"bobby", "PASS"}},
      {"URL without a host", direct, std::nullopt, {"GET", "bobby:SECRET@h/x", {}, false, ""},
       "Get: unsupported protocol scheme", false, {"bobby", "SECRET"}},
      {"http URL without a host", direct, std::nullopt, {"GET", "http:bobby:SECRET@h/x", {}, false, ""},
       "Get: no Host in request URL", false, {"bobby", "SECRET"}},
      {"another scheme", direct, std::nullopt, {"GET", "ftp://bobby:SECRET@127.0.0.1/x?k=SECRET", {}, false, ""},
       "Get \"ftp://xxxxx:xxxxx@127.0.0.1/x\": unsupported protocol scheme \"ftp\"", false, {"bobby", "SECRET"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv hp("HTTP_PROXY", c.http_proxy);
    net::Response resp;
    auto err = Client(5s, c.setting)->Do(base::Context::Background(), c.req, &resp);
    ASSERT_NE(err, nullptr);
    const std::string text = base::ErrorText(err);
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.want)) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    for (const std::string& secret : c.secrets) EXPECT_EQ(testsupport::SecretRun(text, secret), "") << text;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, UnsupportedFixedProxyFails) {
  server_.SetDefault(Reply::Json(200, "{}"));
  net::Response resp;
  auto err = Client(5s, net::ProxyFromConfig("socks5://127.0.0.1:1080"))
                 ->Do(base::Context::Background(), Get("/x"), &resp);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(base::ErrorText(err).find("only http:// proxies are supported"), std::string::npos);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, OneClientServesManyThreads) {
  server_.SetDefault(Reply::Json(200, "{}"));
  auto client = Client();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        net::Response resp;
        std::string body = std::to_string(t * 100 + i);
        if (client->Do(base::Context::Background(), {"POST", server_.BaseURL() + "/n", {}, true, body}, &resp) ==
                nullptr &&
            resp.status == 200) {
          ++ok;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 40);
  EXPECT_EQ(server_.Requests().size(), 40u);
}

}  // namespace
