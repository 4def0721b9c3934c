// Both workers at work while the UI thread republishes the client on Save and
// applies login results: run under ThreadSanitizer (label "concurrency").
#include <gtest/gtest.h>

#include "app/e2e_fixture.h"

namespace apptest {
namespace {

class Concurrency : public SettingsWindow {};

TEST_F(Concurrency, WorkersSavesAndLoginsTogether) {
  // One answer serves both kinds of grammar call.
  service_.SetDefault(
      Reply::Json(200, R"({"english":"It is here.","chinese":"它在这里。","text":"分析"})"));
  for (int i = 0; i < 40; ++i) {
    service_.Script("/v1/auth/refresh",
                    Reply::Json(200, R"({"access_token":"at","refresh_token":"rt"})"));
  }
  constexpr int kRounds = 6;
  constexpr int kPerRound = 4;
  for (int i = 0; i < kRounds; ++i) {
    service_.Script("/v1/auth/login",
                    Reply::Json(200, R"({"access_token":"la","refresh_token":"lr"})"));
    service_.Script("/v1/billing/balance", Reply::Json(200, R"({"available":100})"));
  }
  // The service with a stored refresh token but no e-mail: logged out.
  box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                {"base_url", Quoted(ServiceURL())},
                                {"corvex_refresh_token", Quoted("rt0")}}));
  ASSERT_EQ(Start(), std::nullopt);

  int results = 0;
  int sent = 0;
  int logins = 0;
  auto take = [&] {
    while (core().HandleReadyResult()) ++results;
    logins = out_->CountOut("内置 LLM 登录成功");
  };
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < kPerRound; ++k) {
      app::correction c;
      c.original = "It is round " + std::to_string(round) + " step " + std::to_string(k) + ".";
      if (core().corrections().TrySend(c)) ++sent;
      app::llmAction a;
      a.text = a.src = c.original;
      if (core().actions().TrySend(a)) ++sent;
    }
    OpenByHotkey();
    Press("llmTabButton");
    if (!settings::LoggedIn()) {
      SetField("emailField", "me@example.com");
      SetField("passwordField", "secret");
      Press("loginButton");  // a login task runs meanwhile
    }
    take();
    Press("saveButton");  // a new client while the old one may still be busy
    take();
    TickAfter(Millis(100));
  }
  // Take results until the workers have nothing left. Requests that a
  // newer one replaced in a client's gate come back as nothing.
  while (core().AwaitResult(std::chrono::seconds(5))) {
    ++results;
  }
  logins = out_->CountOut("内置 LLM 登录成功");
  EXPECT_GE(logins, 1);
  // A request that a newer one replaced in its client's gate vanishes by
  // design (the two workers share one gate), and how many do depends on the
  // machine's timing; the last one of the drain is always answered.
  EXPECT_GE(results, 1) << results << " of " << sent;
  EXPECT_EQ(core().corrections().Len(), 0u);
  EXPECT_EQ(core().actions().Len(), 0u);
  EXPECT_EQ(core().cfg()->CorvexEmail, "me@example.com");
  EXPECT_EQ(out_->CountOut("配置已保存并热生效"), kRounds);
}

}  // namespace
}  // namespace apptest
