// The settings window on the headless layer, driven as a user would drive it:
// clicking tabs and buttons, choosing list items, typing into fields, with the
// event word handed over as the core hands it over once per tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "config/config.h"
#include "config/config_internal.h"
#include "settings/headless.h"
#include "settings/settings.h"
#include "settings/settings_internal.h"

namespace {

namespace hs = headless_settings;

constexpr int kClientW = 460;
constexpr int kClientH = 260;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    hs::Reset();
    cfg = config::Default();
  }
  // The layer's reset frees what destroying the controls would free (the QR
  // pictures among them).
  void TearDown() override {
    headless::Reset();
    hs::Reset();
    config::internal::SetServiceBaseURLForTesting("");
  }

  static appkit_hwnd C(const std::string& name) {
    appkit_hwnd h = hs::Control(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
  }
  static std::string Text(const std::string& name) { return headless::Text(C(name)); }
  static bool Visible(const std::string& name) { return headless::IsVisible(C(name)); }

  // The names of the controls visible on screen.
  static std::set<std::string> VisibleSet() {
    std::set<std::string> out;
    for (const auto& [name, h] : hs::Controls()) {
      if (headless::IsVisible(h)) out.insert(name);
    }
    return out;
  }

  // One tick of the core: the settings bits of the event word in the core's
  // order, then the per-tick provider poll and focus check.
  void Tick() {
    int ev = appkit::PollEvents();
    if (ev & appkit::EventSettingsProvider) settings::OnProviderChanged();
    if (ev & appkit::EventSettingsTabBasic) settings::OnTabChanged(0);
    if (ev & appkit::EventSettingsTabLLM) settings::OnTabChanged(1);
    if (ev & appkit::EventSettingsSave) {
      settings::Apply(cfg);
      settings::Close();
    }
    if (ev & appkit::EventSettingsCancel) settings::Close();
    if (ev & appkit::EventSettingsQR) settings::OnQR();
    settings::PollProviderSelection();
    settings::RecheckFocus();
  }

  void Click(const std::string& name) {
    ASSERT_TRUE(headless::Click(C(name))) << name;
    Tick();
  }
  void Choose(const std::string& list, int index) {
    ASSERT_TRUE(headless::ChooseItem(C(list), index)) << list << " " << index;
    Tick();
  }
  // The user selects the whole text of a field and types over it.
  void Retype(const std::string& name, const std::string& text) {
    appkit_textfield_set(C(name), "");
    if (!text.empty()) {
      ASSERT_TRUE(headless::Type(C(name), text)) << name;
    }
  }
  // The portal QR code's pixels for a view of the given width.
  static std::optional<std::vector<std::uint8_t>> QRFor(const std::string& text, double width) {
    return appkit::qrPixels(text, appkit::qrPixelSize(width));
  }
  static std::optional<std::vector<std::uint8_t>> PixelsOf(appkit_hwnd view) {
    auto image = headless::ImageOf(view);
    if (!image) return std::nullopt;
    return image->pixels;
  }

  config::Config cfg;
};

const std::string& Entry(int i) {
  return config::Providers[static_cast<std::size_t>(i)].BaseURL;
}

const std::set<std::string> kAlways = {"basicTabButton", "llmTabButton", "saveButton",
                                       "cancelButton"};
std::set<std::string> With(std::set<std::string> s, std::initializer_list<std::string> more) {
  s.insert(kAlways.begin(), kAlways.end());
  s.insert(more.begin(), more.end());
  return s;
}
const std::set<std::string> kBasicTab =
    With({}, {"bubbleTimeLabel", "bubbleTimeField", "popupWaitLabel", "popupWaitField",
              "clipboardCheckbox", "typedCheckbox", "selectionCheckbox"});
const std::set<std::string> kProviderMode =
    With({}, {"providerLabel", "providerPopup", "apiKeyLabel", "apiKeyField", "baseURLLabel",
              "baseURLField", "modelLabel", "modelPopup", "proxyLabel", "proxyField"});
const std::set<std::string> kServiceLoggedOut =
    With({}, {"providerLabel", "providerPopup", "emailLabel", "emailField", "passwordLabel",
              "passwordField", "loginButton", "registerButton", "qrButton", "hintLabel"});
const std::set<std::string> kServiceLoggedIn =
    With({}, {"providerLabel", "providerPopup", "emailLabel", "emailField", "balanceLabel",
              "loginButton", "registerButton", "qrButton", "hintLabel"});

// --- The window, its controls and filling ---

TEST_F(SettingsTest, FirstOpeningBuildsEveryControlAndShowsServiceMode) {
  settings::Show(cfg);
  appkit_hwnd w = hs::Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(headless::Text(w), "nimbra 设置");
  EXPECT_EQ(headless::Placed(w).width, kClientW);
  EXPECT_EQ(headless::Placed(w).height, kClientH);
  EXPECT_TRUE(settings::IsShown());
  EXPECT_TRUE(hs::Shown());
  EXPECT_EQ(hs::CurrentTab(), 1);

  // Every control: text, frame (converted to the top-left origin), id, class.
  struct Row {
    const char* name;
    const char* cls;
    const char* text;
    int x, y, w, h, id;
  };
  const Row rows[] = {
      {"basicTabButton", "BUTTON", "基础配置", 20, 222, 110, 26, 6005},
      {"llmTabButton", "BUTTON", "LLM", 140, 222, 110, 26, 6006},
      {"apiKeyLabel", "STATIC", "API Key (sk)", 20, 188, 90, 22, 0},
      {"providerLabel", "STATIC", "Provider", 20, 158, 90, 22, 0},
      {"baseURLLabel", "STATIC", "Base URL", 20, 128, 90, 22, 0},
      {"modelLabel", "STATIC", "Model", 20, 98, 90, 22, 0},
      {"proxyLabel", "STATIC", "Proxy", 20, 68, 90, 22, 0},
      {"apiKeyField", "EDIT", "", 120, 188, 320, 22, 0},
      {"providerPopup", "COMBOBOX", "内置 LLM（Corvex）", 120, 158, 320, 26, 3002},
      {"baseURLField", "EDIT", nullptr, 120, 128, 320, 22, 0},
      {"modelPopup", "COMBOBOX", "nimbra", 120, 98, 320, 26, 3001},
      {"proxyField", "EDIT", "", 120, 68, 320, 22, 0},
      {"emailLabel", "STATIC", "邮箱", 20, 128, 90, 22, 0},
      {"emailField", "EDIT", "", 120, 128, 320, 22, 0},
      {"passwordLabel", "STATIC", "密码", 20, 98, 90, 22, 0},
      {"passwordField", "EDIT", "", 120, 98, 320, 22, 0},
      {"balanceLabel", "STATIC", "", 120, 98, 320, 22, 0},
      {"loginButton", "BUTTON", "登录", 120, 68, 100, 28, 6001},
      {"registerButton", "BUTTON", "注册/友情捐献", 230, 68, 100, 28, 6003},
      {"qrButton", "BUTTON", "二维码", 340, 68, 100, 28, 6004},
      {"hintLabel", "STATIC", "", 120, 38, 320, 22, 0},
      {"bubbleTimeLabel", "STATIC", "气泡停留(秒)", 20, 188, 90, 22, 0},
      {"bubbleTimeField", "EDIT", "10", 120, 188, 90, 22, 0},
      {"popupWaitLabel", "STATIC", "弹出等待(秒)", 20, 158, 90, 22, 0},
      {"popupWaitField", "EDIT", "1", 120, 158, 90, 22, 0},
      {"clipboardCheckbox", "BUTTON", "开启剪贴板监控", 120, 128, 320, 22, -1},
      {"typedCheckbox", "BUTTON", "开启输入文字语法检测", 120, 98, 320, 22, -1},
      {"selectionCheckbox", "BUTTON", "开启输入框选中文字语法检测", 120, 68, 320, 22, -1},
      {"qrImage", "NimbraImage", nullptr, 20, 12, 80, 80, 0},
      {"saveButton", "BUTTON", "Save", 230, 12, 100, 28, 1001},
      {"cancelButton", "BUTTON", "Cancel", 340, 12, 100, 28, 1002},
  };
  auto controls = hs::Controls();
  ASSERT_EQ(controls.size(), std::size(rows));
  std::set<std::int32_t> checkboxIds;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(controls[i].first, r.name);  // creation order
    appkit_hwnd h = controls[i].second;
    EXPECT_EQ(headless::Parent(h), w);
    EXPECT_EQ(headless::ClassName(h), r.cls);
    if (r.text) {
      EXPECT_EQ(headless::Text(h), r.text);
    }
    EXPECT_EQ(headless::Placed(h), (headless::Frame{r.x, kClientH - (r.y + r.h), r.w, r.h}));
    if (r.id >= 0) {
      EXPECT_EQ(headless::ControlId(h), r.id);
    } else {
      checkboxIds.insert(headless::ControlId(h));
    }
  }
  // The check boxes take three ids of the automatic range.
  EXPECT_EQ(checkboxIds.size(), 3u);
  for (std::int32_t id : checkboxIds) EXPECT_TRUE(id >= 6100 && id <= 6163) << id;

  // The provider list: the catalogue, then the custom entry; not editable.
  std::vector<std::string> names;
  for (const auto& p : config::Providers) names.push_back(p.Name);
  names.push_back("Custom（自定义）");
  EXPECT_EQ(headless::Items(C("providerPopup")), names);
  EXPECT_EQ(settings::customIdx(), 9);
  EXPECT_EQ(headless::Style(C("providerPopup")) & 3u, 3u);  // drop-down list
  EXPECT_EQ(headless::Style(C("modelPopup")) & 3u, 2u);     // drop-down with an edit box
  // Masked fields, left-aligned balance and hint lines, tab fonts.
  constexpr std::uint32_t kPassword = 0x20, kAlignMask = 3;
  EXPECT_TRUE(headless::Style(C("apiKeyField")) & kPassword);
  EXPECT_TRUE(headless::Style(C("passwordField")) & kPassword);
  EXPECT_FALSE(headless::Style(C("emailField")) & kPassword);
  EXPECT_EQ(headless::Style(C("balanceLabel")) & kAlignMask, 0u);
  EXPECT_EQ(headless::Style(C("hintLabel")) & kAlignMask, 0u);
  EXPECT_EQ(headless::Style(C("emailLabel")) & kAlignMask, 2u);
  EXPECT_EQ(headless::FontPoints(C("basicTabButton")), 13);

  // The default record selects the service: service mode, logged out.
  EXPECT_EQ(VisibleSet(), kServiceLoggedOut);
  EXPECT_EQ(hs::ServiceBaseURL(), Entry(0));
  EXPECT_EQ(hs::LastProviderIndex(), 0);
  EXPECT_FALSE(settings::LoggedIn());
}

TEST_F(SettingsTest, FillsFromTheRecord) {
  cfg.APIKey = "sk-abc";
  cfg.ProxyURL = "http://127.0.0.1:8080";
  cfg.BaseURL = Entry(1) + "/";  // found despite the trailing slash
  cfg.Model = "deepseek-reasoner";
  cfg.ClipboardMonitor = true;
  cfg.TypedCheck = false;
  cfg.SelectionCheck = true;
  cfg.BubbleShowMS = 4000;
  cfg.SelectDebounceMS = 350;
  settings::Show(cfg);

  EXPECT_EQ(Text("apiKeyField"), "sk-abc");
  EXPECT_EQ(Text("proxyField"), "http://127.0.0.1:8080");
  EXPECT_EQ(Text("bubbleTimeField"), "4");
  EXPECT_EQ(Text("popupWaitField"), "0.35");
  EXPECT_EQ(headless::Selection(C("providerPopup")), 1);
  EXPECT_EQ(Text("baseURLField"), Entry(1));  // as the catalogue spells it
  EXPECT_TRUE(headless::ReadOnly(C("baseURLField")));
  EXPECT_EQ(headless::Items(C("modelPopup")), config::Providers[1].Models);
  EXPECT_EQ(headless::Selection(C("modelPopup")), 1);
  EXPECT_EQ(Text("modelPopup"), "deepseek-reasoner");
  EXPECT_EQ(VisibleSet(), kProviderMode);
  EXPECT_EQ(hs::ServiceBaseURL(), "");  // the chat client serves this record

  settings::OnTabChanged(0);
  EXPECT_EQ(VisibleSet(), kBasicTab);
  appkit::Checkbox box;
  const std::pair<const char*, bool> boxes[] = {
      {"clipboardCheckbox", true}, {"typedCheckbox", false}, {"selectionCheckbox", true}};
  for (const auto& [name, on] : boxes) {
    box.hwnd = C(name);
    EXPECT_EQ(box.State(), on) << name;
  }
}

TEST_F(SettingsTest, ModelOutsideTheEntryStandsAsFreeText) {
  cfg.BaseURL = Entry(4);
  cfg.Model = "gpt-5-preview";
  settings::Show(cfg);
  EXPECT_EQ(headless::Items(C("modelPopup")), config::Providers[4].Models);
  EXPECT_EQ(headless::Selection(C("modelPopup")), -1);
  EXPECT_EQ(Text("modelPopup"), "gpt-5-preview");
}

TEST_F(SettingsTest, BaseURLOutsideTheCatalogue) {
  cfg.BaseURL = "https://llm.corp.example/v1";
  cfg.Model = "corp-model";
  cfg.APIKey = "k";

  // No refresh token: the custom entry, an editable base URL, free model text.
  settings::Show(cfg);
  EXPECT_EQ(headless::Selection(C("providerPopup")), settings::customIdx());
  EXPECT_EQ(Text("baseURLField"), "https://llm.corp.example/v1");
  EXPECT_FALSE(headless::ReadOnly(C("baseURLField")));
  EXPECT_TRUE(headless::Items(C("modelPopup")).empty());
  EXPECT_EQ(Text("modelPopup"), "corp-model");
  EXPECT_EQ(VisibleSet(), kProviderMode);
  EXPECT_EQ(hs::ServiceBaseURL(), "");

  // A stored service login changes nothing: the address is still the user's
  // own provider, never the service's.
  cfg.CorvexEmail = "me@example.com";
  cfg.CorvexRefreshToken = "rt";
  settings::Show(cfg);
  EXPECT_EQ(headless::Selection(C("providerPopup")), settings::customIdx());
  EXPECT_EQ(Text("baseURLField"), "https://llm.corp.example/v1");
  EXPECT_EQ(VisibleSet(), kProviderMode);
  EXPECT_EQ(hs::ServiceBaseURL(), "");
  EXPECT_EQ(hs::LastProviderIndex(), settings::customIdx());
}

// A balance no query reported in this run is not shown as a number.
TEST_F(SettingsTest, StoredLoginShowsAnUnknownBalanceAfterRestart) {
  cfg.CorvexEmail = "me@example.com";
  cfg.CorvexRefreshToken = "rt";
  settings::Show(cfg);
  EXPECT_TRUE(settings::LoggedIn());
  EXPECT_EQ(VisibleSet(), kServiceLoggedIn);
  EXPECT_EQ(hs::BalanceCents(), std::nullopt);
  EXPECT_EQ(Text("balanceLabel"), "余额 未知");
  EXPECT_EQ(Text("emailField"), "me@example.com");
  EXPECT_EQ(Text("loginButton"), "退出登录");
}

TEST_F(SettingsTest, ReopeningDiscardsUnsavedEditsButKeepsHintTabAndPassword) {
  cfg.BaseURL = Entry(1);
  cfg.APIKey = "sk-saved";
  settings::Show(cfg);
  ASSERT_TRUE(headless::Type(C("apiKeyField"), "-edited"));
  Choose("providerPopup", 0);
  ASSERT_TRUE(headless::Type(C("emailField"), "typed@example.com"));
  ASSERT_TRUE(headless::Type(C("passwordField"), "secret"));
  settings::SetHint("登录成功");
  Click("basicTabButton");
  Retype("bubbleTimeField", "99");
  Click("clipboardCheckbox");
  Click("cancelButton");
  EXPECT_FALSE(settings::IsShown());

  settings::Show(cfg);
  EXPECT_EQ(hs::CurrentTab(), 0);  // reopens on the tab it was closed on
  EXPECT_EQ(VisibleSet(), kBasicTab);
  EXPECT_EQ(Text("bubbleTimeField"), "10");
  appkit::Checkbox box;
  box.hwnd = C("clipboardCheckbox");
  EXPECT_FALSE(box.State());
  EXPECT_EQ(headless::Selection(C("providerPopup")), 1);
  EXPECT_EQ(Text("apiKeyField"), "sk-saved");
  EXPECT_EQ(Text("emailField"), "");
  EXPECT_EQ(Text("passwordField"), "secret");
  EXPECT_EQ(Text("hintLabel"), "登录成功");
  // Filling is no change of provider for the per-tick follow-up.
  EXPECT_EQ(hs::LastProviderIndex(), 1);
}

TEST_F(SettingsTest, TitleBarCloseIsNoticedOnceByRecheckFocus) {
  appkit_hwnd other = headless::NewForeignWindow();
  headless::SetPrevForeground(other);
  appkit::Deactivate();  // the other application is in front
  ASSERT_EQ(headless::Foreground(), other);

  settings::Show(cfg);
  EXPECT_EQ(headless::Foreground(), hs::Window());
  settings::RecheckFocus();  // still open: nothing
  EXPECT_TRUE(hs::Shown());

  ASSERT_TRUE(headless::PressCloseBox(hs::Window()));
  EXPECT_FALSE(settings::IsShown());
  EXPECT_TRUE(hs::Shown());  // not noticed yet
  settings::RecheckFocus();
  EXPECT_FALSE(hs::Shown());
  EXPECT_EQ(headless::Foreground(), other);

  // A second call gives nothing back.
  appkit_hwnd third = headless::NewForeignWindow();
  headless::SetPrevForeground(third);
  settings::RecheckFocus();
  EXPECT_EQ(headless::Foreground(), other);

  // Show brings back the same window.
  appkit_hwnd w = hs::Window();
  settings::Show(cfg);
  EXPECT_EQ(hs::Window(), w);
  EXPECT_TRUE(settings::IsShown());
}

TEST_F(SettingsTest, CloseBeforeCreationOnlyGivesTheForegroundBack) {
  appkit_hwnd other = headless::NewForeignWindow();
  headless::SetPrevForeground(other);
  settings::Close();
  EXPECT_EQ(hs::Window(), nullptr);
  EXPECT_FALSE(hs::Shown());
  EXPECT_FALSE(settings::IsShown());
  EXPECT_EQ(headless::Foreground(), other);
  EXPECT_EQ(headless::PrevForeground(), nullptr);

  // The other operations are harmless before the window exists.
  settings::RecheckFocus();
  settings::Activate();
  settings::PollProviderSelection();
  settings::OnProviderChanged();
  settings::OnTabChanged(0);
  settings::SetHint("x");
  settings::SetLoggedOut();
  EXPECT_FALSE(settings::IsBuiltinMode());
  settings::LoginFields login = settings::LoginForm();
  EXPECT_EQ(login.email, "");
  EXPECT_EQ(login.password, "");
  config::Config before = cfg;
  settings::Apply(cfg);
  EXPECT_EQ(config::Serialize(cfg), config::Serialize(before));
  EXPECT_EQ(hs::Window(), nullptr);
}

TEST_F(SettingsTest, ActivateRaisesWithoutRefilling) {
  settings::Show(cfg);
  ASSERT_TRUE(headless::Type(C("emailField"), "half@typed"));
  appkit_hwnd other = headless::NewForeignWindow();
  headless::SetPrevForeground(other);
  appkit::Deactivate();
  settings::Activate();
  EXPECT_EQ(headless::Foreground(), hs::Window());
  EXPECT_EQ(Text("emailField"), "half@typed");
}

TEST_F(SettingsTest, TabsFollowTheirButtons) {
  settings::Show(cfg);
  Click("basicTabButton");
  EXPECT_EQ(hs::CurrentTab(), 0);
  EXPECT_EQ(VisibleSet(), kBasicTab);
  Click("llmTabButton");
  EXPECT_EQ(hs::CurrentTab(), 1);
  EXPECT_EQ(VisibleSet(), kServiceLoggedOut);
  // Both tab bits in one poll: the language-model tab wins.
  ASSERT_TRUE(headless::Click(C("basicTabButton")));
  ASSERT_TRUE(headless::Click(C("llmTabButton")));
  Tick();
  EXPECT_EQ(hs::CurrentTab(), 1);
  // Any value but 1 is the basic tab.
  settings::OnTabChanged(7);
  EXPECT_EQ(VisibleSet(), kBasicTab);
}

// --- Provider choice ---

TEST_F(SettingsTest, ChoosingDeepSeekAfterTheService) {
  settings::Show(cfg);
  Choose("providerPopup", 1);
  EXPECT_EQ(Text("baseURLField"), Entry(1));
  EXPECT_TRUE(headless::ReadOnly(C("baseURLField")));
  EXPECT_EQ(headless::Items(C("modelPopup")), config::Providers[1].Models);
  EXPECT_EQ(headless::Selection(C("modelPopup")), 0);
  EXPECT_EQ(Text("modelPopup"), "deepseek-chat");
  EXPECT_EQ(VisibleSet(), kProviderMode);
  EXPECT_FALSE(settings::IsBuiltinMode());
}

TEST_F(SettingsTest, ChoosingCustomAfterOpenAI) {
  settings::Show(cfg);
  Choose("providerPopup", 4);
  Choose("providerPopup", settings::customIdx());
  EXPECT_EQ(Text("baseURLField"), Entry(4));
  EXPECT_FALSE(headless::ReadOnly(C("baseURLField")));
  EXPECT_TRUE(headless::Items(C("modelPopup")).empty());
  EXPECT_EQ(Text("modelPopup"), "gpt-4o-mini");
  EXPECT_EQ(VisibleSet(), kProviderMode);
}

TEST_F(SettingsTest, ChoosingTheSameEntryAgainKeepsATypedModel) {
  settings::Show(cfg);
  Choose("providerPopup", 1);
  ASSERT_TRUE(headless::Type(C("modelPopup"), "-v2"));
  Choose("providerPopup", 1);
  EXPECT_EQ(Text("modelPopup"), "deepseek-chat-v2");
}

TEST_F(SettingsTest, TheTickPollFollowsAChoiceWithoutItsEventBit) {
  settings::Show(cfg);
  ASSERT_TRUE(headless::ChooseItem(C("providerPopup"), 8));
  appkit::PollEvents();  // the bit is lost
  settings::PollProviderSelection();
  EXPECT_EQ(Text("baseURLField"), Entry(8));
  EXPECT_EQ(hs::LastProviderIndex(), 8);
  // The event bit after the poll finds nothing new: a typed model survives.
  ASSERT_TRUE(headless::Type(C("modelPopup"), "x"));
  settings::OnProviderChanged();
  EXPECT_EQ(Text("modelPopup"), "qwen3:8bx");

  // A hidden window is not followed by the poll.
  settings::Close();
  appkit::Popup list;
  list.hwnd = C("providerPopup");
  list.SelectIndex(2);
  settings::PollProviderSelection();
  EXPECT_EQ(hs::LastProviderIndex(), 8);
}

TEST_F(SettingsTest, RebuildModelPopup) {
  settings::Show(cfg);
  struct Case {
    std::vector<std::string> models;
    std::string wanted;
    int selection;
    std::string text;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, "b", 1, "b"},
      {{"a", "b", "c"}, "x", -1, "x"},
      {{"a", "b", "c"}, "", 0, "a"},
      {{"a", "b", "b"}, "b", 1, "b"},   // the first equal item
      {{"a", "B", "c"}, "b", -1, "b"},  // byte for byte
      {{}, "", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    settings::rebuildModelPopup(c.models, c.wanted);
    EXPECT_EQ(headless::Items(C("modelPopup")), c.models);
    EXPECT_EQ(headless::Selection(C("modelPopup")), c.selection);
    EXPECT_EQ(Text("modelPopup"), c.text);
  }
}

// --- Apply ---

TEST_F(SettingsTest, TimeFieldsThroughSave) {
  struct Case {
    const char* text;
    std::int64_t want;  // -1: unchanged
  };
  const Case cases[] = {
      {"2.5", 2500},  {" 0.75 ", 750}, {"\t3\n", 3000}, {"\u30004\u3000", 4000},
      {"+2", 2000},   {"1.001", 1001}, {"0.0016", 2},   {"1e1", 10000},
      {"0", -1},      {"-1", -1},      {"abc", -1},     {"", -1},
      {"0.0004", -1}, {"1.5s", -1},    {"1,5", -1},     {"inf", -1},
      {"nan", -1},    {"1e400", -1},   {"+-1", -1},     {"1e16", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cfg.BubbleShowMS = 7000;
    cfg.SelectDebounceMS = 900;
    settings::Show(cfg);
    Click("basicTabButton");
    Retype("bubbleTimeField", c.text);
    Retype("popupWaitField", c.text);
    Click("saveButton");
    EXPECT_FALSE(settings::IsShown());
    EXPECT_EQ(cfg.BubbleShowMS, c.want < 0 ? 7000 : c.want);
    EXPECT_EQ(cfg.SelectDebounceMS, c.want < 0 ? 900 : c.want);
  }
}

TEST(SettingsTimeField, EveryMillisecondValueSurvivesTheFieldAndBack) {
  // The field shows ms / 1000 in its shortest form; reading it back must give
  // the same milliseconds (1001 ms is 1.001 s, and 1.001 × 1000 is 1000.999…).
  for (std::int64_t ms = 1; ms <= 3000000; ++ms) {
    auto back = settings::fieldToMs(settings::msToField(ms));
    ASSERT_TRUE(back.has_value()) << ms;
    ASSERT_EQ(*back, ms);
  }
  for (std::int64_t ms :
       {std::int64_t(4294967297), std::int64_t(123456789012345), std::int64_t(999999999999999)}) {
    EXPECT_EQ(settings::fieldToMs(settings::msToField(ms)), ms);
  }
  // Beyond 64 bits: the key is left as it is.
  EXPECT_FALSE(settings::fieldToMs("9.3e15").has_value());
  EXPECT_EQ(settings::fieldToMs("9.2e15"), std::int64_t(9200000000000000000));
}

TEST_F(SettingsTest, SaveWithoutTouchingAnythingChangesNothing) {
  const std::int64_t samples[] = {1, 7, 350, 999, 1001, 1003, 4000, 4097, 10000, 12345, 86400001};
  for (std::int64_t ms : samples) {
    for (int provider : {0, 1, 9}) {
      SCOPED_TRACE(std::to_string(ms) + " / " + std::to_string(provider));
      headless::Reset();
      hs::Reset();
      cfg = config::Default();
      cfg.BubbleShowMS = ms;
      cfg.SelectDebounceMS = ms + 1;
      cfg.BaseURL = provider == 9 ? "http://localhost:9/v1" : Entry(provider);
      cfg.Model = provider == 1 ? "my-model" : cfg.Model;
      cfg.APIKey = "sk-x";
      cfg.ProxyURL = "socks5://p:1";
      cfg.ClipboardMonitor = true;
      const std::string before = config::Serialize(cfg);
      settings::Show(cfg);
      Click("saveButton");
      EXPECT_EQ(config::Serialize(cfg), before);
    }
  }
}

TEST_F(SettingsTest, SwitchesAreWrittenAsClicked) {
  settings::Show(cfg);
  Click("basicTabButton");
  Click("clipboardCheckbox");  // false → true
  Click("typedCheckbox");      // true → false
  Click("saveButton");
  EXPECT_TRUE(cfg.ClipboardMonitor);
  EXPECT_FALSE(cfg.TypedCheck);
  EXPECT_TRUE(cfg.SelectionCheck);
}

TEST_F(SettingsTest, SaveWithACatalogueProvider) {
  settings::Show(cfg);
  Choose("providerPopup", 4);
  ASSERT_TRUE(headless::Type(C("apiKeyField"), " sk-typed "));
  ASSERT_TRUE(headless::Type(C("proxyField"), "http://proxy:3128"));
  Choose("modelPopup", 1);
  Click("saveButton");
  EXPECT_EQ(cfg.BaseURL, Entry(4));
  EXPECT_EQ(cfg.APIKey, " sk-typed ");  // neither trimmed nor validated
  EXPECT_EQ(cfg.ProxyURL, "http://proxy:3128");
  EXPECT_EQ(cfg.Model, "gpt-4o");
}

TEST_F(SettingsTest, SaveWithTheServiceChosen) {
  struct Case {
    const char* name;
    std::string baseURL, refresh;
    bool choose;  // the user picks the service in the list
    std::string wantBaseURL;
  };
  const std::string outside = "https://corvex.corp.example/v1";
  const Case cases[] = {
      {"record selects the service", Entry(0), "", false, Entry(0)},
      {"outside URL with a refresh token", outside, "rt", true, Entry(0)},
      {"another provider saved before", Entry(1), "", true, Entry(0)},
      {"another provider with a stored login", Entry(6), "rt", true, Entry(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Reset();
    hs::Reset();
    cfg = config::Default();
    cfg.BaseURL = c.baseURL;
    cfg.CorvexRefreshToken = c.refresh;
    cfg.APIKey = "sk-other";
    cfg.ProxyURL = "http://proxy:1";
    cfg.Model = "other-model";
    settings::Show(cfg);
    if (c.choose) Choose("providerPopup", 0);
    ASSERT_TRUE(settings::IsBuiltinMode());
    Click("saveButton");
    EXPECT_EQ(cfg.BaseURL, c.wantBaseURL);
    EXPECT_EQ(cfg.APIKey, "sk-other");
    EXPECT_EQ(cfg.ProxyURL, "http://proxy:1");
    EXPECT_EQ(cfg.Model, "other-model");
  }
}

TEST_F(SettingsTest, SaveWithCustomAndAnEmptyBaseURL) {
  settings::Show(cfg);
  Choose("providerPopup", settings::customIdx());
  Retype("baseURLField", "");
  Retype("modelPopup", "");
  Click("saveButton");
  EXPECT_EQ(cfg.BaseURL, "");
  EXPECT_EQ(cfg.Model, "");
  EXPECT_EQ(cfg.APIKey, "");

  settings::Show(cfg);  // an empty base URL reopens on the custom entry
  EXPECT_EQ(headless::Selection(C("providerPopup")), settings::customIdx());
  Retype("baseURLField", "http://127.0.0.1:1234/v1");
  Click("saveButton");
  EXPECT_EQ(cfg.BaseURL, "http://127.0.0.1:1234/v1");
}

// --- Login block ---

TEST_F(SettingsTest, LoginFormIsReadAsTyped) {
  settings::Show(cfg);
  ASSERT_TRUE(headless::Type(C("emailField"), " me@example.com "));
  ASSERT_TRUE(headless::Type(C("passwordField"), " pw 1 "));
  settings::LoginFields login = settings::LoginForm();
  EXPECT_EQ(login.email, " me@example.com ");
  EXPECT_EQ(login.password, " pw 1 ");
}

TEST_F(SettingsTest, LoggedInAndLoggedOut) {
  settings::Show(cfg);
  ASSERT_TRUE(headless::Type(C("emailField"), "typo@example.com"));
  ASSERT_TRUE(headless::Type(C("passwordField"), "secret"));
  settings::SetLoggedIn("me@example.com", 1234);
  EXPECT_TRUE(settings::LoggedIn());
  EXPECT_EQ(hs::BalanceCents(), 1234);
  EXPECT_EQ(VisibleSet(), kServiceLoggedIn);
  EXPECT_EQ(Text("balanceLabel"), "余额 12.34 元");
  EXPECT_EQ(Text("passwordField"), "");
  EXPECT_EQ(Text("emailField"), "me@example.com");
  EXPECT_EQ(Text("loginButton"), "退出登录");

  settings::SetLoggedOut();
  EXPECT_FALSE(settings::LoggedIn());
  EXPECT_EQ(hs::BalanceCents(), std::nullopt);
  EXPECT_EQ(VisibleSet(), kServiceLoggedOut);
  EXPECT_EQ(Text("passwordField"), "");
  EXPECT_EQ(Text("emailField"), "me@example.com");
  EXPECT_EQ(Text("loginButton"), "登录");
  EXPECT_EQ(Text("balanceLabel"), "余额 12.34 元");  // hidden, old text kept

  // Outside service mode the titles wait for the next service mode.
  Choose("providerPopup", 1);
  settings::SetLoggedIn("me@example.com", 5);
  EXPECT_EQ(Text("loginButton"), "登录");
  Choose("providerPopup", 0);
  EXPECT_EQ(Text("loginButton"), "退出登录");
  EXPECT_EQ(Text("balanceLabel"), "余额 0.05 元");

  // A login whose balance query failed: no number is made up.
  settings::SetLoggedOut();
  settings::SetLoggedIn("me@example.com", std::nullopt);
  EXPECT_EQ(Text("balanceLabel"), "余额 未知");
}

TEST(SettingsBalance, FormatBalance) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1234, "余额 12.34 元"},     {5, "余额 0.05 元"},
      {-250, "余额 -2.50 元"},     {0, "余额 0.00 元"},
      {-1, "余额 -0.01 元"},       {100, "余额 1.00 元"},
      {199999, "余额 1999.99 元"}, {123456789012, "余额 1234567890.12 元"},
  };
  for (const auto& [cents, want] : cases) EXPECT_EQ(settings::formatBalance(cents), want) << cents;
  EXPECT_EQ(settings::formatBalance(std::nullopt), "余额 未知");
}

TEST_F(SettingsTest, HintLineShowsWhatItIsGiven) {
  settings::SetHint("before the window");  // nothing to set yet
  settings::Show(cfg);
  EXPECT_EQ(Text("hintLabel"), "");
  settings::SetHint("请输入邮箱和密码");
  EXPECT_EQ(Text("hintLabel"), "请输入邮箱和密码");
}

TEST_F(SettingsTest, PortalURL) {
  // No service base URL: catalogue entry 0's without its "/v1".
  std::string entry0 = Entry(0);
  ASSERT_TRUE(entry0.ends_with("/v1"));
  EXPECT_EQ(settings::PortalURL(), entry0.substr(0, entry0.size() - 3) + "/portal");

  const std::pair<std::string, std::string> cases[] = {
      {"https://corp.example/v1", "https://corp.example/portal"},
      {"https://corp.example/v1/", "https://corp.example/v1//portal"},
      {"https://corp.example/v1/v1", "https://corp.example/v1/portal"},
      {"https://corp.example/api", "https://corp.example/api/portal"},
      {"https://corp.example/V1", "https://corp.example/V1/portal"},
  };
  for (const auto& [base, want] : cases) {
    SCOPED_TRACE(base);
    // The service at another address; the record names it as written.
    std::string entry = base;
    while (entry.ends_with("/")) entry.pop_back();
    config::internal::SetServiceBaseURLForTesting(entry);
    cfg.BaseURL = base;
    settings::Show(cfg);
    EXPECT_EQ(settings::PortalURL(), want);
  }
  // The service base URL is never cleared by a record served by the chat client.
  cfg.BaseURL = Entry(1);
  settings::Show(cfg);
  EXPECT_EQ(settings::PortalURL(), "https://corp.example/V1/portal");
}

// --- Portal QR code ---

TEST_F(SettingsTest, QRCodeOnAndOff) {
  headless::SetMonitors(
      {{{0, 0, 1280, 800}, {0, 0, 1280, 770}}, {{1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}}});
  headless::SetPointer(2000, 500);
  settings::Show(cfg);
  const std::string portal = settings::PortalURL();

  Click("qrButton");
  EXPECT_TRUE(hs::QRShown());
  EXPECT_TRUE(Visible("qrImage"));
  EXPECT_EQ(Text("qrButton"), "链接");
  EXPECT_EQ(PixelsOf(C("qrImage")), QRFor(portal, 80));
  appkit_hwnd zoom = hs::QRZoomWindow();
  ASSERT_NE(zoom, nullptr);
  EXPECT_TRUE(headless::IsVisible(zoom));
  EXPECT_EQ(headless::Foreground(), zoom);
  EXPECT_EQ(headless::Text(zoom), "扫码打开门户");
  EXPECT_EQ(headless::Placed(zoom).width, 260);
  EXPECT_EQ(headless::Placed(zoom).height, 300);
  EXPECT_EQ(headless::Placed(hs::QRZoomImage()), (headless::Frame{30, 30, 200, 200}));
  EXPECT_EQ(PixelsOf(hs::QRZoomImage()), QRFor(portal, 200));
  // Centred on the pointer's monitor.
  appkit_rect r = headless::WindowRect(zoom);
  EXPECT_EQ(r.left - 1280, 3200 - r.right);
  EXPECT_LE(std::abs(r.top - (1040 - r.bottom)), 1);
  // The small code joins the login block.
  EXPECT_EQ(VisibleSet(), With(kServiceLoggedOut, {"qrImage"}));

  Click("qrButton");
  EXPECT_FALSE(hs::QRShown());
  EXPECT_FALSE(Visible("qrImage"));
  EXPECT_FALSE(headless::IsVisible(zoom));
  EXPECT_EQ(Text("qrButton"), "二维码");

  // The same window is reused and its picture refreshed.
  Click("qrButton");
  EXPECT_EQ(hs::QRZoomWindow(), zoom);
  EXPECT_TRUE(headless::IsVisible(zoom));
}

TEST_F(SettingsTest, ReopenedWithTheQRCodeOn) {
  settings::Show(cfg);
  Click("qrButton");
  Click("cancelButton");
  EXPECT_FALSE(headless::IsVisible(hs::QRZoomWindow()));
  EXPECT_TRUE(hs::QRShown());

  settings::Show(cfg);
  EXPECT_TRUE(Visible("qrImage"));
  EXPECT_EQ(Text("qrButton"), "链接");
  EXPECT_FALSE(headless::IsVisible(hs::QRZoomWindow()));
  Click("qrButton");
  EXPECT_FALSE(hs::QRShown());
  EXPECT_FALSE(Visible("qrImage"));
}

TEST_F(SettingsTest, AnotherProviderWhileTheQRCodeIsOn) {
  settings::Show(cfg);
  Click("qrButton");
  Choose("providerPopup", 1);
  EXPECT_FALSE(Visible("qrImage"));
  EXPECT_TRUE(headless::IsVisible(hs::QRZoomWindow()));
  Click("basicTabButton");
  EXPECT_FALSE(Visible("qrImage"));
  Click("llmTabButton");
  Choose("providerPopup", 0);
  EXPECT_TRUE(Visible("qrImage"));
}

TEST_F(SettingsTest, TheSmallCodeKeepsItsAddressUntilSwitchedAgain) {
  settings::Show(cfg);
  const std::string first = settings::PortalURL();
  Click("qrButton");
  Click("cancelButton");

  config::internal::SetServiceBaseURLForTesting("https://other.example/v1");
  cfg.BaseURL = "https://other.example/v1";
  settings::Show(cfg);
  const std::string second = settings::PortalURL();
  ASSERT_NE(first, second);
  EXPECT_EQ(PixelsOf(C("qrImage")), QRFor(first, 80));

  Click("qrButton");  // off
  Click("qrButton");  // on again: encoded anew
  EXPECT_EQ(PixelsOf(C("qrImage")), QRFor(second, 80));
  EXPECT_EQ(PixelsOf(hs::QRZoomImage()), QRFor(second, 200));
}

TEST_F(SettingsTest, QRCodeBeforeTheWindowExists) {
  settings::OnQR();
  EXPECT_TRUE(hs::QRShown());
  ASSERT_NE(hs::QRZoomWindow(), nullptr);
  EXPECT_TRUE(headless::IsVisible(hs::QRZoomWindow()));
  EXPECT_EQ(PixelsOf(hs::QRZoomImage()), QRFor(settings::PortalURL(), 200));
  settings::Show(cfg);
  EXPECT_TRUE(Visible("qrImage"));
  EXPECT_EQ(Text("qrButton"), "链接");
}

// --- Geometry in every state ---

TEST_F(SettingsTest, VisibleControlsFitAndDoNotOverlap) {
  struct Rect {
    int l, t, r, b;
  };
  auto rectOf = [](appkit_hwnd h) {
    headless::Frame f = headless::Placed(h);
    return Rect{f.left, f.top, f.left + f.width, f.top + f.height};
  };
  for (int tab : {0, 1}) {
    for (int provider : {0, 1, 9}) {
      for (bool loggedIn : {false, true}) {
        for (bool qr : {false, true}) {
          const std::string state = "tab " + std::to_string(tab) + ", provider " +
                                    std::to_string(provider) + (loggedIn ? ", logged in" : "") +
                                    (qr ? ", QR" : "");
          SCOPED_TRACE(state);
          headless::Reset();
          hs::Reset();
          cfg = config::Default();
          settings::Show(cfg);
          if (qr) settings::OnQR();
          if (loggedIn) settings::SetLoggedIn("a@b.c", 1);
          Choose("providerPopup", provider);
          settings::OnTabChanged(tab);

          std::vector<std::pair<std::string, Rect>> shown;
          for (const auto& [name, h] : hs::Controls()) {
            if (headless::IsVisible(h)) shown.push_back({name, rectOf(h)});
          }
          for (const auto& [name, r] : shown) {
            EXPECT_TRUE(r.l >= 0 && r.t >= 0 && r.r <= kClientW && r.b <= kClientH) << name;
          }
          for (std::size_t i = 0; i < shown.size(); ++i) {
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
              const Rect& a = shown[i].second;
              const Rect& b = shown[j].second;
              const int w = std::min(a.r, b.r) - std::max(a.l, b.l);
              const int h = std::min(a.b, b.b) - std::max(a.t, b.t);
              if (w <= 0 || h <= 0) continue;
              const std::set<std::string> pair = {shown[i].first, shown[j].first};
              const bool hintOverButton = pair.count("hintLabel") &&
                                          (pair.count("saveButton") || pair.count("cancelButton"));
              EXPECT_TRUE(hintOverButton && h == 2)
                  << shown[i].first << " overlaps " << shown[j].first << " by " << w << "x" << h;
            }
          }
        }
      }
    }
  }
  // The QR-code window's view lies inside its 260 × 300 client area.
  headless::Frame z = headless::Placed(hs::QRZoomImage());
  EXPECT_TRUE(z.left >= 0 && z.top >= 0 && z.left + z.width <= 260 && z.top + z.height <= 300);
}

}  // namespace
