// Costs of the language-model clients themselves: a call against a loopback
// chat-completions server and Corvex service that answer at once (the gate's
// spacing set to zero), the same exchange made with the bare HTTP client for
// comparison, one submit through an idle pacing gate, and the reading of an
// answer with 80,000 distinct member names (869 KB, under the 1 MiB cap).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <thread>

#include "base/json.h"
#include "config/config.h"
#include "llm/llm.h"
#include "llm/llm_internal.h"
#include "net/http.h"

using namespace std::chrono_literals;

namespace {

const char* const kChatAnswer =
    R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"{\"english\":\"I have a pen.\",\"chinese\":\"我有一支笔。\"}"}}]})";
const char* const kServiceAnswer = R"({"english":"I have a pen.","chinese":"我有一支笔。"})";

// {"english":"x","k0":0,...,"k79999":0}: 869 KB.
const std::string& ManyMembersAnswer() {
  static const std::string answer = [] {
    std::string a = "{\"english\":\"x\"";
    for (int i = 0; i < 80000; ++i) a += ",\"k" + std::to_string(i) + "\":0";
    return a + "}";
  }();
  return answer;
}

// The same answer as a chat-completions content (escaped: about 1.03 MB).
const std::string& ManyMembersChatAnswer() {
  static const std::string answer =
      R"({"choices":[{"message":{"role":"assistant","content":)" + base::JsonQuote(ManyMembersAnswer()) + "}}]}";
  return answer;
}

// One loopback server for the whole run, answering every request at once.
struct Loopback {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Loopback() {
    server.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kChatAnswer, "application/json");
    });
    server.Post("/v1/grammar/both", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kServiceAnswer, "application/json");
    });
    server.Post("/many/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(ManyMembersChatAnswer(), "application/json");
    });
    server.Post("/many/grammar/both", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(ManyMembersAnswer(), "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Loopback() {
    server.stop();
    thread.join();
  }
  std::string Base(const char* path = "/v1") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

Loopback& Server() {
  static Loopback* s = new Loopback();  // lives until exit
  return *s;
}

void BM_ChatClientBoth(benchmark::State& state) {
  auto client = llm::New("sk-bench", Server().Base(), "deepseek-chat", "direct-no-proxy", 0ms);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    llm::BothResult r = client->Both(ctx, "I has a pen.");
    if (r.err) state.SkipWithError(base::ErrorText(r.err).c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ChatClientBoth)->UseRealTime();

void BM_ServiceClientBoth(benchmark::State& state) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->BaseURL = Server().Base();
  cfg->CorvexDeviceID = "0123456789abcdef0123456789abcdef";  // no save during the run
  auto client = llm::NewGrammarClient(cfg, "direct-no-proxy", 0ms);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    llm::BothResult r = client->Both(ctx, "I has a pen.");
    if (r.err) state.SkipWithError(base::ErrorText(r.err).c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServiceClientBoth)->UseRealTime();

// The same chat exchange with the bare HTTP client: what the client adds is
// the difference to BM_ChatClientBoth.
void BM_BareHttpExchange(benchmark::State& state) {
  net::Options opts;
  opts.proxy = {net::ProxyMode::Direct, ""};
  auto hc = net::NewClient(opts);
  net::Request req;
  req.method = "POST";
  req.url = Server().Base() + "/chat/completions";
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}};
  req.has_body = true;
  req.body = llm::chatRequestBody("deepseek-chat", llm::bothPrompt, "I has a pen.", 768);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    net::Response resp;
    if (base::Error err = hc->Do(ctx, req, &resp)) state.SkipWithError(base::ErrorText(err).c_str());
    benchmark::DoNotOptimize(resp);
  }
}
BENCHMARK(BM_BareHttpExchange)->UseRealTime();

// One submit through an idle gate with no spacing: a pacing thread is started,
// runs the (empty) call, answers and ends.
void BM_GateSubmitIdle(benchmark::State& state) {
  auto g = llm::newGate(0ms);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    llm::gateResult r = g->submit(ctx, [](const base::Context&) { return llm::gateResult{"a", "", nullptr}; });
    benchmark::DoNotOptimize(r);
    while (g->running()) std::this_thread::yield();  // the next submit finds the gate idle
  }
}
BENCHMARK(BM_GateSubmitIdle)->UseRealTime();

// The JSON work of one chat call: request body out, answer in, both lines out.
void BM_ChatBodyAndParse(benchmark::State& state) {
  for (auto _ : state) {
    std::string body = llm::chatRequestBody("deepseek-chat", llm::bothPrompt, "I has a pen.", 768);
    llm::BothResult r = llm::parseBothJSON(R"({"english":"I have a pen.","chinese":"我有一支笔。"})");
    benchmark::DoNotOptimize(body);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ChatBodyAndParse);

// The answer with 80,000 distinct member names: parsed alone, and whole
// calls of both clients that receive it (the service client reads it twice:
// the check of its English member, then parseBothJSON).
void BM_ParseBothManyMembers(benchmark::State& state) {
  const std::string& answer = ManyMembersAnswer();
  for (auto _ : state) {
    llm::BothResult r = llm::parseBothJSON(answer);
    if (r.err || r.english != "x") state.SkipWithError("the answer did not parse");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ParseBothManyMembers)->Unit(benchmark::kMillisecond);

void BM_ChatClientBothManyMembers(benchmark::State& state) {
  if (ManyMembersChatAnswer().size() > net::kMaxBody) state.SkipWithError("the answer exceeds 1 MiB");
  auto client = llm::New("sk-bench", Server().Base("/many"), "deepseek-chat", "direct-no-proxy", 0ms);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    llm::BothResult r = client->Both(ctx, "I has a pen.");
    if (r.err || r.english != "x") state.SkipWithError(r.err ? base::ErrorText(r.err).c_str() : "wrong answer");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ChatClientBothManyMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServiceClientBothManyMembers(benchmark::State& state) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->BaseURL = Server().Base("/many");
  cfg->CorvexDeviceID = "0123456789abcdef0123456789abcdef";
  auto client = llm::NewGrammarClient(cfg, "direct-no-proxy", 0ms);
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    llm::BothResult r = client->Both(ctx, "I has a pen.");
    if (r.err || r.english != "x") state.SkipWithError(r.err ? base::ErrorText(r.err).c_str() : "wrong answer");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServiceClientBothManyMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
