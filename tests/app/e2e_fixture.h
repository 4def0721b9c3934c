// Fixtures of the end-to-end tests: the core on the headless layers with the
// loopback HTTP services as the chat provider and the Corvex service, and
// the user's hands on the bubble and the settings window.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/harness.h"
#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "ax/headless.h"
#include "base/json.h"
#include "bubble/headless.h"
#include "config/config_internal.h"
#include "settings/headless.h"
#include "settings/settings.h"
#include "support/fake_server.h"

namespace apptest {

using app::Millis;
using testsupport::FakeServer;
using testsupport::Reply;

inline std::string BothJson(const std::string& en, const std::string& zh) {
  return base::JsonObject().Str("english", en).Str("chinese", zh).Compact();
}

// An OpenAI-compatible chat answer whose message content is `content`.
inline Reply ChatAnswer(const std::string& content) {
  std::string message =
      base::JsonObject().Str("role", "assistant").Str("content", content).Compact();
  std::string choice = base::JsonObject().Raw("message", message).Compact();
  return Reply::Json(200, base::JsonObject().Raw("choices", "[" + choice + "]").Compact());
}

// The user content of a chat request (the text asked about).
inline std::string AskedText(const testsupport::RecordedRequest& r) {
  auto at = r.body.rfind("\"content\":\"");
  if (at == std::string::npos) return "";
  std::string s = r.body.substr(at + 11);
  return s.substr(0, s.find('"'));
}

class EndToEnd : public CoreTest {
 protected:
  void TearDown() override {
    // The catalogue is read by the workers and tasks: point it back at the
    // real service only once they have stopped. The servers end first, so
    // that a request still held there fails at once.
    core_.reset();
    provider_.Close();
    service_.Close();
    EXPECT_TRUE(app::WaitTasksIdle(std::chrono::seconds(40))) << "a request or task never ended";
    config::internal::SetServiceBaseURLForTesting("");
    CoreTest::TearDown();
  }
  // The Corvex service's address, served by the loopback service_: the
  // service's catalogue entry points there for this test.
  std::string ServiceURL() {
    const std::string url = service_.BaseURL() + "/v1";
    config::internal::SetServiceBaseURLForTesting(url);
    return url;
  }
  // The chat provider at the loopback server, with a key.
  void StartWithProvider(std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> m = {
        {"disclaimer_accepted", "true"},
        {"base_url", Quoted(provider_.BaseURL() + "/v1")},
        {"api_key", Quoted("sk-test")},
        {"model", Quoted("test-model")},
    };
    m.insert(m.end(), extra.begin(), extra.end());
    box_->WriteConfig(ConfigJson(m));
    ASSERT_EQ(Start(), std::nullopt);
    out_->Clear();
  }
  // The Corvex service at the loopback server, logged in (refresh token stored).
  void StartWithService(std::vector<std::pair<std::string, std::string>> extra = {}) {
    service_.Script("/v1/auth/refresh",
                    Reply::Json(200, R"({"access_token":"at1","refresh_token":"rt1"})"));
    std::vector<std::pair<std::string, std::string>> m = {
        {"disclaimer_accepted", "true"},
        {"base_url", Quoted(ServiceURL())},
        {"corvex_email", Quoted("me@example.com")},
        {"corvex_refresh_token", Quoted("rt0")},
        {"corvex_device_id", Quoted("0123456789abcdef0123456789abcdef")},
    };
    m.insert(m.end(), extra.begin(), extra.end());
    box_->WriteConfig(ConfigJson(m));
    ASSERT_EQ(Start(), std::nullopt);
    // The start-up token task runs on its own: let it end first, so that its
    // line never lands among the lines a test looks at.
    for (int i = 0; i < 1000 && out_->CountOut("内置 LLM 已自动登录") == 0; ++i) {
      const auto logs = out_->Logs();
      bool failed = false;
      for (const auto& l : logs) failed = failed || l.rfind("内置 LLM 自动登录:", 0) == 0;
      if (failed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The service at baseURL with a stored refresh token, started; then waits
  // (bounded) for the start-up token task's first log entry, when it fails.
  void StartWithStoredLogin(const std::string& baseURL, const std::string& refreshToken) {
    box_->WriteConfig(ConfigJson({{"disclaimer_accepted", "true"},
                                  {"base_url", Quoted(baseURL)},
                                  {"corvex_refresh_token", Quoted(refreshToken)}}));
    ASSERT_EQ(Start(), std::nullopt);
    for (int i = 0; i < 500 && out_->Logs().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The user types in the focused control (keys pass the input hook).
  void TypeText(const std::string& text) {
    headless::KeyEvent();
    headless_ax::Type(text);
  }

  // Requests that reached a server at a path.
  static std::vector<testsupport::RecordedRequest> At(FakeServer& s, const std::string& path) {
    std::vector<testsupport::RecordedRequest> r;
    for (auto& q : s.Requests()) {
      if (q.target == path) r.push_back(q);
    }
    return r;
  }

  std::string BubbleEn() { return headless_bubble::GetLabel(BUBBLE_LABEL_EN).text; }
  // The Chinese block; "" when hidden.
  std::string BubbleZh() {
    headless_bubble::Label l = headless_bubble::GetLabel(BUBBLE_LABEL_ZH);
    return l.visible ? l.text : "";
  }
  // Enough ticks for a changed text to be seen and its typing pause to pass.
  void Settle() { TicksFor(Millis(700)); }
  bool Shown(int id) { return !headless_bubble::GetButton(id).hidden; }
  // Clicks a bubble button; the next tick handles it.
  void Click(int id) {
    ASSERT_TRUE(headless_bubble::ClickButton(id)) << id;
    TickAfter(Millis(100));
  }

  FakeServer provider_;
  FakeServer service_;
};

class SettingsWindow : public EndToEnd {
 protected:
  static appkit_hwnd C(const char* name) {
    appkit_hwnd h = headless_settings::Control(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
  }
  // The user replaces a field's text.
  static void SetField(const char* name, const std::string& text) {
    appkit_textfield_set(C(name), "");
    EXPECT_TRUE(headless::Type(C(name), text)) << name;
  }
  // The user clicks a button of the window; the next tick handles it.
  void Press(const char* name) {
    ASSERT_TRUE(headless::Click(C(name))) << name;
    TickAfter(Millis(100));
  }
  void OpenByHotkey() {
    headless::PressHotkey();
    TickAfter(Millis(100));
    ASSERT_TRUE(settings::IsShown());
  }
  std::string Hint() { return headless::Text(C("hintLabel")); }
  // Waits (bounded) for the login task's result and hands it to the core.
  void AwaitLogin() { AwaitResult(); }
  // A typed sentence, answered by whatever the current client reaches.
  void TypeSentence(const std::string& s) {
    TypeText(s);
    Settle();
    AwaitResult();
  }
};


}  // namespace apptest
