#include "settings/settings.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "appkit/appkit.h"
#include "base/format.h"
#include "base/utf8.h"
#include "settings/headless.h"
#include "settings/settings_internal.h"

namespace settings {

namespace {

// The window and its controls, in creation order. Created by the first Show
// and kept for the rest of the process (the controls refer to the window as
// their parent, so the form stays at one address).
struct Form {
  appkit::Window window;
  appkit::Button basicTabButton, llmTabButton;
  appkit::Label apiKeyLabel, providerLabel, baseURLLabel, modelLabel, proxyLabel;
  appkit::TextField apiKeyField;
  appkit::Popup providerPopup;
  appkit::TextField baseURLField;
  appkit::Popup modelPopup;
  appkit::TextField proxyField;
  appkit::Label emailLabel;
  appkit::TextField emailField;
  appkit::Label passwordLabel;
  appkit::TextField passwordField;
  appkit::Label balanceLabel;
  appkit::Button loginButton, registerButton, qrButton;
  appkit::Label hintLabel;
  appkit::Label bubbleTimeLabel;
  appkit::TextField bubbleTimeField;
  appkit::Label popupWaitLabel;
  appkit::TextField popupWaitField;
  appkit::Checkbox clipboardCheckbox, typedCheckbox, selectionCheckbox;
  appkit::ImageView qrImage;
  appkit::Button saveButton, cancelButton;
};

// The portal's QR-code window, created by the first switching on of the code.
struct QRZoom {
  appkit::Window window;
  appkit::ImageView image;
};

// The package state (UI thread only).
struct State {
  std::int64_t currentTab = 1;
  std::int64_t lastProviderIndex = -2;
  std::string serviceBaseURL;
  bool loggedIn = false;
  bool qrShown = false;
  bool shown = false;
  // The balance a query reported in this run; none while it is not known
  // (after a restart with a stored login, a failed balance query, a logout).
  std::optional<std::int64_t> balanceCents;
  std::unique_ptr<Form> form;
  std::unique_ptr<QRZoom> qrZoom;
};

State& S() {
  static State s;
  return s;
}

constexpr int kButtonBezelTab = 15;
constexpr double kTabFontSize = 13;
constexpr int kAlignLeft = 0;

constexpr int kSaveId = 1001;
constexpr int kCancelId = 1002;
constexpr int kModelListId = 3001;
constexpr int kProviderListId = 3002;
constexpr int kLoginId = 6001;
constexpr int kRegisterId = 6003;
constexpr int kQRId = 6004;
constexpr int kTabBasicId = 6005;
constexpr int kTabLLMId = 6006;

const char kCustomName[] = "Custom（自定义）";

std::unique_ptr<Form> CreateForm() {
  auto f = std::make_unique<Form>();
  f->window = appkit::NewWindow(460, 260, "nimbra 设置");

  f->basicTabButton = appkit::NewButton(20, 222, 110, 26, "基础配置", kTabBasicId, false);
  f->basicTabButton.SetBezelStyle(kButtonBezelTab);
  f->basicTabButton.SetFontSize(kTabFontSize);
  f->llmTabButton = appkit::NewButton(140, 222, 110, 26, "LLM", kTabLLMId, false);
  f->llmTabButton.SetBezelStyle(kButtonBezelTab);
  f->llmTabButton.SetFontSize(kTabFontSize);

  f->apiKeyLabel = appkit::NewLabel(20, 188, 90, 22, "API Key (sk)");
  f->providerLabel = appkit::NewLabel(20, 158, 90, 22, "Provider");
  f->baseURLLabel = appkit::NewLabel(20, 128, 90, 22, "Base URL");
  f->modelLabel = appkit::NewLabel(20, 98, 90, 22, "Model");
  f->proxyLabel = appkit::NewLabel(20, 68, 90, 22, "Proxy");

  f->apiKeyField = appkit::NewTextField(120, 188, 320, 22, "", true);
  f->providerPopup = appkit::NewPopup(120, 158, 320, 26, kProviderListId);
  f->providerPopup.SetEditable(false);
  for (const config::Provider& p : config::Providers) f->providerPopup.AddItem(p.Name);
  f->providerPopup.AddItem(kCustomName);
  f->baseURLField = appkit::NewTextField(120, 128, 320, 22, "", false);
  f->modelPopup = appkit::NewPopup(120, 98, 320, 26, kModelListId);
  f->proxyField = appkit::NewTextField(120, 68, 320, 22, "", false);

  f->emailLabel = appkit::NewLabel(20, 128, 90, 22, "邮箱");
  f->emailField = appkit::NewTextField(120, 128, 320, 22, "", false);
  f->passwordLabel = appkit::NewLabel(20, 98, 90, 22, "密码");
  f->passwordField = appkit::NewTextField(120, 98, 320, 22, "", true);
  f->balanceLabel = appkit::NewLabel(120, 98, 320, 22, "");
  f->balanceLabel.SetAlignment(kAlignLeft);
  f->loginButton = appkit::NewButton(120, 68, 100, 28, "登录", kLoginId, false);
  f->registerButton = appkit::NewButton(230, 68, 100, 28, "注册/友情捐献", kRegisterId, false);
  f->qrButton = appkit::NewButton(340, 68, 100, 28, "二维码", kQRId, false);
  f->hintLabel = appkit::NewLabel(120, 38, 320, 22, "");
  f->hintLabel.SetAlignment(kAlignLeft);

  f->bubbleTimeLabel = appkit::NewLabel(20, 188, 90, 22, "气泡停留(秒)");
  f->bubbleTimeField = appkit::NewTextField(120, 188, 90, 22, "", false);
  f->popupWaitLabel = appkit::NewLabel(20, 158, 90, 22, "弹出等待(秒)");
  f->popupWaitField = appkit::NewTextField(120, 158, 90, 22, "", false);
  f->clipboardCheckbox = appkit::NewCheckbox(120, 128, 320, 22, "开启剪贴板监控");
  f->typedCheckbox = appkit::NewCheckbox(120, 98, 320, 22, "开启输入文字语法检测");
  f->selectionCheckbox = appkit::NewCheckbox(120, 68, 320, 22, "开启输入框选中文字语法检测");

  f->qrImage = appkit::NewImageView(20, 12, 80, 80, "");
  f->saveButton = appkit::NewButton(230, 12, 100, 28, "Save", kSaveId, true);
  f->cancelButton = appkit::NewButton(340, 12, 100, 28, "Cancel", kCancelId, false);

  appkit::Window& w = f->window;
  w.AddSubview(f->basicTabButton);
  w.AddSubview(f->llmTabButton);
  w.AddSubview(f->apiKeyLabel);
  w.AddSubview(f->providerLabel);
  w.AddSubview(f->baseURLLabel);
  w.AddSubview(f->modelLabel);
  w.AddSubview(f->proxyLabel);
  w.AddSubview(f->apiKeyField);
  w.AddSubview(f->providerPopup);
  w.AddSubview(f->baseURLField);
  w.AddSubview(f->modelPopup);
  w.AddSubview(f->proxyField);
  w.AddSubview(f->emailLabel);
  w.AddSubview(f->emailField);
  w.AddSubview(f->passwordLabel);
  w.AddSubview(f->passwordField);
  w.AddSubview(f->balanceLabel);
  w.AddSubview(f->loginButton);
  w.AddSubview(f->registerButton);
  w.AddSubview(f->qrButton);
  w.AddSubview(f->hintLabel);
  w.AddSubview(f->bubbleTimeLabel);
  w.AddSubview(f->bubbleTimeField);
  w.AddSubview(f->popupWaitLabel);
  w.AddSubview(f->popupWaitField);
  w.AddSubview(f->clipboardCheckbox);
  w.AddSubview(f->typedCheckbox);
  w.AddSubview(f->selectionCheckbox);
  w.AddSubview(f->qrImage);
  w.AddSubview(f->saveButton);
  w.AddSubview(f->cancelButton);

  w.MakeFirstResponder(f->apiKeyField);
  return f;
}

// Fills every control from a copy of the record (edits not saved are lost).
void Fill(Form& f, const config::Config& cfg) {
  State& s = S();
  f.apiKeyField.SetString(cfg.APIKey);
  f.proxyField.SetString(cfg.ProxyURL);

  f.clipboardCheckbox.SetState(cfg.ClipboardMonitor);
  f.typedCheckbox.SetState(cfg.TypedCheck);
  f.selectionCheckbox.SetState(cfg.SelectionCheck);

  f.bubbleTimeField.SetString(msToField(cfg.BubbleShowMS));
  f.popupWaitField.SetString(msToField(cfg.SelectDebounceMS));

  auto [entry, index, found] = config::FindProvider(cfg.BaseURL);
  if (found) {
    f.providerPopup.SelectIndex(index);
    f.baseURLField.SetString(entry.BaseURL);
    f.baseURLField.SetEditable(false);
    rebuildModelPopup(entry.Models, cfg.Model);
  } else {
    // Any address outside the catalogue is a provider of the user's own,
    // whatever service login is stored beside it.
    f.providerPopup.SelectIndex(customIdx());
    f.baseURLField.SetString(cfg.BaseURL);
    f.baseURLField.SetEditable(true);
    f.modelPopup.RemoveAllItems();
    f.modelPopup.SetString(cfg.Model);
  }

  if (config::IsBuiltin(cfg)) s.serviceBaseURL = cfg.BaseURL;
  s.lastProviderIndex = f.providerPopup.Index();

  f.emailField.SetString(cfg.CorvexEmail);
  s.loggedIn = !cfg.CorvexEmail.empty() && !cfg.CorvexRefreshToken.empty();
  if (s.loggedIn) f.balanceLabel.SetString(formatBalance(s.balanceCents));
  updateVisibility();
}

}  // namespace

// --- Time fields ---

std::string msToField(std::int64_t ms) {
  return base::FormatG(static_cast<double>(ms) / 1000.0);
}

std::optional<std::int64_t> fieldToMs(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  // A leading plus sign is allowed (std::from_chars takes only a minus).
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  double seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(seconds) || !(seconds > 0)) return std::nullopt;
  // Rounding, not truncation: the field shows ms / 1000 and 1.001 × 1000 is
  // 1000.999… in floating point, so truncating would change values that the
  // user never touched.
  double ms = std::round(seconds * 1000.0);
  // 2^63: the first value that no longer fits a signed 64-bit integer.
  if (!(ms < 9223372036854775808.0)) return std::nullopt;
  // A positive value below half a millisecond would store 0, which means
  // "no display time" and makes every bubble vanish: keep the old value.
  if (ms < 1) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

// --- The window ---

void Show(config::Config& cfg) {
  State& s = S();
  if (!s.form) {
    appkit::InitApplication();
    s.form = CreateForm();
  }
  // A copy taken under the record's lock: the service client may be
  // rotating its tokens on another thread meanwhile.
  config::Config snapshot;
  {
    std::lock_guard<config::RecordLock> lock(cfg.mu);
    snapshot = cfg;
  }
  Fill(*s.form, snapshot);
  s.form->window.CenterOnMouseScreen();
  s.form->window.Show();
  s.shown = true;
}

void Close() {
  State& s = S();
  if (s.form) {
    s.form->window.Close();
    if (s.form->window.Visible()) s.form->window.OrderOut();
  }
  if (s.qrZoom && s.qrZoom->window.Visible()) s.qrZoom->window.OrderOut();
  s.shown = false;
  appkit::Deactivate();
}

void RecheckFocus() {
  State& s = S();
  if (s.shown && (!s.form || !s.form->window.Visible())) {
    s.shown = false;
    appkit::Deactivate();
  }
}

bool IsShown() {
  return S().form && S().form->window.Visible();
}

void Activate() {
  if (S().form) S().form->window.Show();
}

void OnTabChanged(std::int64_t tab) {
  S().currentTab = tab;
  updateVisibility();
}

void updateVisibility() {
  State& s = S();
  if (!s.form) return;
  Form& f = *s.form;
  const bool service = IsBuiltinMode();
  const bool llmTab = s.currentTab == 1;
  const bool providerMode = llmTab && !service;
  const bool serviceMode = llmTab && service;

  f.basicTabButton.SetState(!llmTab);
  f.llmTabButton.SetState(llmTab);

  f.providerLabel.SetHidden(!llmTab);
  f.providerPopup.SetHidden(!llmTab);

  f.apiKeyLabel.SetHidden(!providerMode);
  f.apiKeyField.SetHidden(!providerMode);
  f.baseURLLabel.SetHidden(!providerMode);
  f.baseURLField.SetHidden(!providerMode);
  f.modelLabel.SetHidden(!providerMode);
  f.modelPopup.SetHidden(!providerMode);
  f.proxyLabel.SetHidden(!providerMode);
  f.proxyField.SetHidden(!providerMode);

  f.emailLabel.SetHidden(!serviceMode);
  f.emailField.SetHidden(!serviceMode);
  f.passwordLabel.SetHidden(!(serviceMode && !s.loggedIn));
  f.passwordField.SetHidden(!(serviceMode && !s.loggedIn));
  f.balanceLabel.SetHidden(!(serviceMode && s.loggedIn));
  f.loginButton.SetHidden(!serviceMode);
  f.registerButton.SetHidden(!serviceMode);
  f.qrButton.SetHidden(!serviceMode);
  f.hintLabel.SetHidden(!serviceMode);
  f.qrImage.SetHidden(!(serviceMode && s.qrShown));

  f.clipboardCheckbox.SetHidden(llmTab);
  f.typedCheckbox.SetHidden(llmTab);
  f.selectionCheckbox.SetHidden(llmTab);
  f.bubbleTimeLabel.SetHidden(llmTab);
  f.bubbleTimeField.SetHidden(llmTab);
  f.popupWaitLabel.SetHidden(llmTab);
  f.popupWaitField.SetHidden(llmTab);

  if (serviceMode) {
    f.loginButton.SetTitle(s.loggedIn ? "退出登录" : "登录");
    f.qrButton.SetTitle(s.qrShown ? "链接" : "二维码");
  }
}

// --- Provider choice and Apply ---

int customIdx() {
  return static_cast<int>(config::Providers.size());
}

void PollProviderSelection() {
  if (S().form && S().form->window.Visible()) syncProvider();
}

void OnProviderChanged() {
  syncProvider();
}

void syncProvider() {
  State& s = S();
  if (!s.form) return;
  Form& f = *s.form;
  const int i = f.providerPopup.Index();
  if (i == s.lastProviderIndex) return;
  s.lastProviderIndex = i;
  if (i >= 0 && i < customIdx()) {
    const config::Provider& entry = config::Providers[static_cast<std::size_t>(i)];
    f.baseURLField.SetString(entry.BaseURL);
    f.baseURLField.SetEditable(false);
    rebuildModelPopup(entry.Models, "");
  } else {
    std::string model = f.modelPopup.String();
    f.modelPopup.RemoveAllItems();
    f.modelPopup.SetString(model);
    f.baseURLField.SetEditable(true);
  }
  updateVisibility();
}

void rebuildModelPopup(const std::vector<std::string>& models, const std::string& wanted) {
  State& s = S();
  if (!s.form) return;
  appkit::Popup& list = s.form->modelPopup;
  list.RemoveAllItems();
  for (const std::string& m : models) list.AddItem(m);
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (models[k] == wanted) {
      list.SelectIndex(static_cast<int>(k));
      return;
    }
  }
  if (!wanted.empty()) {
    list.SetString(wanted);
    return;
  }
  list.SelectIndex(0);
}

bool IsBuiltinMode() {
  return S().form && S().form->providerPopup.Index() == 0;
}

void Apply(config::Config& cfg) {
  State& s = S();
  if (!s.form) return;
  Form& f = *s.form;
  // Everything is read from the controls first; the record is then written
  // in one step under its lock, as every writer of the shared record does
  // (the service client may be rotating its tokens on another thread).
  const bool clipboard = f.clipboardCheckbox.State();
  const bool typed = f.typedCheckbox.State();
  const bool selection = f.selectionCheckbox.State();
  const std::optional<std::int64_t> bubbleMS = fieldToMs(f.bubbleTimeField.String());
  const std::optional<std::int64_t> waitMS = fieldToMs(f.popupWaitField.String());
  const int index = f.providerPopup.Index();
  const std::string baseURL = f.baseURLField.String();
  const std::string apiKey = f.apiKeyField.String();
  const std::string proxy = f.proxyField.String();
  const std::string model = f.modelPopup.String();

  std::lock_guard<config::RecordLock> lock(cfg.mu);
  cfg.ClipboardMonitor = clipboard;
  cfg.TypedCheck = typed;
  cfg.SelectionCheck = selection;
  if (bubbleMS) cfg.BubbleShowMS = *bubbleMS;
  if (waitMS) cfg.SelectDebounceMS = *waitMS;
  if (index == 0) {
    if (!config::IsBuiltin(cfg)) cfg.BaseURL = config::Providers[0].BaseURL;
    return;
  }
  if (index > 0 && index < customIdx()) {
    cfg.BaseURL = config::Providers[static_cast<std::size_t>(index)].BaseURL;
  } else {
    cfg.BaseURL = baseURL;
  }
  cfg.APIKey = apiKey;
  cfg.ProxyURL = proxy;
  cfg.Model = model;
}

// --- Login block and portal QR code ---

LoginFields LoginForm() {
  if (!S().form) return {};
  return {S().form->emailField.String(), S().form->passwordField.String()};
}

void SetLoggedIn(const std::string& email, std::optional<std::int64_t> cents) {
  State& s = S();
  s.loggedIn = true;
  s.balanceCents = cents;
  if (s.form) {
    s.form->emailField.SetString(email);
    s.form->balanceLabel.SetString(formatBalance(cents));
    s.form->passwordField.SetString("");
  }
  updateVisibility();
}

void SetLoggedOut() {
  State& s = S();
  s.loggedIn = false;
  s.balanceCents.reset();
  if (s.form) s.form->passwordField.SetString("");
  updateVisibility();
}

bool LoggedIn() {
  return S().loggedIn;
}

void SetHint(const std::string& text) {
  if (S().form) S().form->hintLabel.SetString(text);
}

std::string PortalURL() {
  std::string base = S().serviceBaseURL;
  if (base.empty()) base = config::Providers[0].BaseURL;
  constexpr std::string_view kV1 = "/v1";
  if (base.size() >= kV1.size() && base.compare(base.size() - kV1.size(), kV1.size(), kV1) == 0) {
    base.resize(base.size() - kV1.size());
  }
  return base + "/portal";
}

void OnQR() {
  State& s = S();
  s.qrShown = !s.qrShown;
  if (s.qrShown) {
    if (s.form) {
      s.form->qrImage.SetText(PortalURL());
      s.form->qrImage.SetHidden(false);
    }
    showQRZoom();
  } else {
    if (s.form) s.form->qrImage.SetHidden(true);
    if (s.qrZoom && s.qrZoom->window.Visible()) s.qrZoom->window.OrderOut();
  }
  updateVisibility();
}

void showQRZoom() {
  State& s = S();
  if (s.qrZoom) {
    s.qrZoom->image.SetText(PortalURL());
  } else {
    appkit::InitApplication();  // once per process; the code may come on before the form
    auto z = std::make_unique<QRZoom>();
    z->window = appkit::NewWindow(260, 300, "扫码打开门户");
    z->image = appkit::NewImageView(30, 70, 200, 200, PortalURL());
    z->window.AddSubview(z->image);
    s.qrZoom = std::move(z);
  }
  s.qrZoom->window.CenterOnMouseScreen();
  s.qrZoom->window.Show();
}

std::string formatBalance(std::optional<std::int64_t> cents) {
  if (!cents) return "余额 未知";
  double yuan = static_cast<double>(*cents) / 100.0;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, yuan, std::chars_format::fixed, 2);
  std::string amount = ec == std::errc() ? std::string(buf, end) : std::string("0.00");
  return "余额 " + amount + " 元";
}

}  // namespace settings

// --- Test driver ---

namespace headless_settings {

using settings::S;

void Reset() {
  settings::S() = settings::State{};
}

appkit_hwnd Window() {
  return S().form ? S().form->window.hwnd : nullptr;
}
appkit_hwnd QRZoomWindow() {
  return S().qrZoom ? S().qrZoom->window.hwnd : nullptr;
}
appkit_hwnd QRZoomImage() {
  return S().qrZoom ? S().qrZoom->image.hwnd : nullptr;
}

std::vector<std::pair<std::string, appkit_hwnd>> Controls() {
  if (!S().form) return {};
  const settings::Form& f = *S().form;
  return {
      {"basicTabButton", f.basicTabButton.hwnd},
      {"llmTabButton", f.llmTabButton.hwnd},
      {"apiKeyLabel", f.apiKeyLabel.hwnd},
      {"providerLabel", f.providerLabel.hwnd},
      {"baseURLLabel", f.baseURLLabel.hwnd},
      {"modelLabel", f.modelLabel.hwnd},
      {"proxyLabel", f.proxyLabel.hwnd},
      {"apiKeyField", f.apiKeyField.hwnd},
      {"providerPopup", f.providerPopup.hwnd},
      {"baseURLField", f.baseURLField.hwnd},
      {"modelPopup", f.modelPopup.hwnd},
      {"proxyField", f.proxyField.hwnd},
      {"emailLabel", f.emailLabel.hwnd},
      {"emailField", f.emailField.hwnd},
      {"passwordLabel", f.passwordLabel.hwnd},
      {"passwordField", f.passwordField.hwnd},
      {"balanceLabel", f.balanceLabel.hwnd},
      {"loginButton", f.loginButton.hwnd},
      {"registerButton", f.registerButton.hwnd},
      {"qrButton", f.qrButton.hwnd},
      {"hintLabel", f.hintLabel.hwnd},
      {"bubbleTimeLabel", f.bubbleTimeLabel.hwnd},
      {"bubbleTimeField", f.bubbleTimeField.hwnd},
      {"popupWaitLabel", f.popupWaitLabel.hwnd},
      {"popupWaitField", f.popupWaitField.hwnd},
      {"clipboardCheckbox", f.clipboardCheckbox.hwnd},
      {"typedCheckbox", f.typedCheckbox.hwnd},
      {"selectionCheckbox", f.selectionCheckbox.hwnd},
      {"qrImage", f.qrImage.hwnd},
      {"saveButton", f.saveButton.hwnd},
      {"cancelButton", f.cancelButton.hwnd},
  };
}

appkit_hwnd Control(std::string_view name) {
  for (const auto& [n, h] : Controls()) {
    if (n == name) return h;
  }
  return nullptr;
}

std::int64_t CurrentTab() {
  return S().currentTab;
}
std::int64_t LastProviderIndex() {
  return S().lastProviderIndex;
}
std::string ServiceBaseURL() {
  return S().serviceBaseURL;
}
bool QRShown() {
  return S().qrShown;
}
bool Shown() {
  return S().shown;
}
std::optional<std::int64_t> BalanceCents() {
  return S().balanceCents;
}

}  // namespace headless_settings
