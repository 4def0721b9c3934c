// The settings window under Wine + Xvfb, driven from outside by
// tests/wine/settings_smoke.sh with xdotool. The program loads a record from
// the working folder (a temporary folder made by the script), opens the
// window and then runs the core's handling of the window's event bits once
// per tick: tabs, provider list, QR button, Save (settings::Apply, then
// config::Save) and Cancel. Each step announces itself with "STEP <name>"
// (with the screen rectangles the driver needs), waits for what the user
// does, and reports "PASS <name> ..." or "FAIL <name> ...". Exit status 0 when
// every step passed.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/runloop.h"
#include "appkit/appkit.h"
#include "base/utf8.h"
#include "base/wakeup.h"
#include "config/config.h"
#include "settings/headless.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace hs = headless_settings;

int g_failures = 0;
base::Wakeup* g_wake = nullptr;
std::shared_ptr<config::Config> g_cfg;
int g_events = 0;      // every event bit seen since the last step began
bool g_saved = false;  // Save ran (Apply and the file save)
std::string g_save_error;

void Line(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

void Report(bool ok, const std::string& step, const std::string& detail = "") {
  if (!ok) ++g_failures;
  Line((ok ? "PASS " : "FAIL ") + step + (detail.empty() ? "" : " " + detail));
}

std::string WindowText(appkit_hwnd h) {
  HWND w = reinterpret_cast<HWND>(h);
  int n = GetWindowTextLengthW(w);
  std::u16string units(static_cast<std::size_t>(n) + 1, u'\0');
  GetWindowTextW(w, reinterpret_cast<wchar_t*>(units.data()), n + 1);
  units.resize(static_cast<std::size_t>(n));
  return base::FromUTF16(units);
}

bool Visible(const char* name) {
  return IsWindowVisible(reinterpret_cast<HWND>(hs::Control(name)));
}

// "name left top width height" of a window or control, in screen pixels.
std::string ScreenRect(const std::string& name, appkit_hwnd h) {
  RECT r{};
  GetWindowRect(reinterpret_cast<HWND>(h), &r);
  return name + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
}

std::string ClientRect(const std::string& name, appkit_hwnd h) {
  RECT r{};
  GetClientRect(reinterpret_cast<HWND>(h), &r);
  POINT p{0, 0};
  ClientToScreen(reinterpret_cast<HWND>(h), &p);
  return name + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
         std::to_string(r.right) + " " + std::to_string(r.bottom);
}

// Every visible control lies inside the 460 x 260 client area, and no two
// overlap except the hint line's bottom 2 pixels over Save and Cancel. ""
// when so, else what is wrong.
std::string GeometryFaults() {
  HWND win = reinterpret_cast<HWND>(hs::Window());
  RECT client{};
  GetClientRect(win, &client);
  std::string faults;
  if (client.right != 460 || client.bottom != 260)
    faults += " client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom);
  std::vector<std::pair<std::string, RECT>> shown;
  for (const auto& [name, h] : hs::Controls()) {
    HWND c = reinterpret_cast<HWND>(h);
    if (!IsWindowVisible(c)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, win, reinterpret_cast<POINT*>(&r), 2);
    if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom) {
      faults += " outside=" + name;
    }
    shown.push_back({name, r});
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const RECT& a = shown[i].second;
      const RECT& b = shown[j].second;
      long w = std::min(a.right, b.right) - std::max(a.left, b.left);
      long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      if (w <= 0 || h <= 0) continue;
      const std::string& n1 = shown[i].first;
      const std::string& n2 = shown[j].first;
      bool hintOverButton = (n1 == "hintLabel" || n2 == "hintLabel") &&
                            (n1 == "saveButton" || n2 == "saveButton" || n1 == "cancelButton" ||
                             n2 == "cancelButton");
      if (!(hintOverButton && h == 2)) faults += " overlap=" + n1 + "/" + n2;
    }
  }
  return faults;
}

// One tick of the core: wait, pump, then the settings bits in the core's
// order, the per-tick provider poll and the focus check.
void Tick() {
  g_wake->WaitUntil(Clock::now() + milliseconds(50));
  pump();
  int ev = appkit::PollEvents();
  g_events |= ev;
  if (ev & appkit::EventSettingsProvider) settings::OnProviderChanged();
  if (ev & appkit::EventSettingsTabBasic) settings::OnTabChanged(0);
  if (ev & appkit::EventSettingsTabLLM) settings::OnTabChanged(1);
  if (ev & appkit::EventSettingsSave) {
    settings::Apply(*g_cfg);
    base::Error err = config::Save(*g_cfg);
    g_save_error = err ? base::ErrorText(err) : "";
    g_saved = true;
    settings::Close();
  }
  if (ev & appkit::EventSettingsCancel) settings::Close();
  if (ev & appkit::EventSettingsQR) settings::OnQR();
  settings::PollProviderSelection();
  settings::RecheckFocus();
}

bool RunUntil(milliseconds timeout, const std::function<bool()>& done) {
  auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    Tick();
    if (done()) return true;
  }
  return false;
}

// Announces a step with the rectangles the driver needs and waits for done.
bool Step(const std::string& name, const std::string& rects, const std::function<bool()>& done,
          milliseconds timeout = milliseconds(20000)) {
  RunUntil(milliseconds(300), [] { return false; });  // let the window paint
  g_events = 0;
  Line("STEP " + name + (rects.empty() ? "" : " " + rects));
  return RunUntil(timeout, done);
}

std::string Controls(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* n : names) out += (out.empty() ? "" : " ; ") + ScreenRect(n, hs::Control(n));
  return out;
}

std::string ReadFile(const std::string& path) {
  std::u16string wide = base::ToUTF16(path);
  std::string out;
  if (FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

int main() {
  base::Wakeup wake;
  wake.SetServiceSentMessages(true);
  g_wake = &wake;

  config::LoadResult loaded = config::Load();
  if (!loaded.value) {
    Report(false, "load", base::ErrorText(loaded.err));
    return 1;
  }
  g_cfg = loaded.value;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::u16string cwd16(reinterpret_cast<const char16_t*>(cwd));
  const std::string expected = base::FromUTF16(cwd16) + "\\config.json";
  Report(config::Path() == expected, "load", "path=" + config::Path());
  if (config::Path() != expected) return 1;

  settings::Show(*g_cfg);
  appkit_hwnd win = hs::Window();

  // 1. First opening: the language-model tab in service mode.
  bool ok = Step("service", ClientRect("client", win) + " ; " + Controls({"qrButton"}),
                 [] { return hs::QRShown(); });
  appkit_hwnd zoom = hs::QRZoomWindow();
  ok = ok && zoom && IsWindowVisible(reinterpret_cast<HWND>(zoom)) && Visible("qrImage") &&
       WindowText(hs::Control("qrButton")) == "链接";
  std::string geometry = GeometryFaults();  // with the QR code on
  Report(ok && geometry.empty(), "service", "events=" + std::to_string(g_events) + geometry);

  // 2. The QR code on: the driver decodes both pictures, then switches it off.
  ok = Step("qr-on",
            "portal " + settings::PortalURL() + " ; " +
                (zoom ? ScreenRect("zoom", hs::QRZoomImage()) : std::string("zoom 0 0 0 0")) +
                " ; " + Controls({"qrImage", "qrButton"}),
            [&] { return !hs::QRShown(); });
  ok = ok && !IsWindowVisible(reinterpret_cast<HWND>(zoom)) && !Visible("qrImage");
  Report(ok, "qr-on");

  // 3. The basic tab, chosen with the mouse.
  ok = Step("tab-basic", Controls({"basicTabButton"}),
            [] { return hs::CurrentTab() == 0 && Visible("bubbleTimeField"); });
  geometry = GeometryFaults();
  Report(ok && !Visible("providerPopup") && geometry.empty(), "tab-basic",
         "events=" + std::to_string(g_events) + geometry);

  // 4. The bubble time typed; the driver also compares the Chinese labels.
  ok = Step(
      "type-bubble",
      Controls({"bubbleTimeLabel", "popupWaitLabel", "bubbleTimeField"}) + " ; " +
          // An empty stretch of the basic tab, as wide and high as a label.
          "empty " +
          [&] {
            RECT r{};
            GetWindowRect(reinterpret_cast<HWND>(hs::Control("bubbleTimeLabel")), &r);
            return std::to_string(r.left) + " " + std::to_string(r.top + 90) + " " +
                   std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
          }(),
      [] { return WindowText(hs::Control("bubbleTimeField")) == "2.5"; });
  Report(ok, "type-bubble", "text=" + WindowText(hs::Control("bubbleTimeField")));

  // 5. Back to the language-model tab, with the mouse.
  ok = Step("tab-llm", Controls({"llmTabButton"}),
            [] { return hs::CurrentTab() == 1 && Visible("providerPopup"); });
  Report(ok, "tab-llm");

  // 6. DeepSeek chosen from the provider list with the keyboard.
  ok = Step("provider", Controls({"providerPopup"}),
            [] { return hs::LastProviderIndex() == 1 && Visible("apiKeyField"); });
  ok = ok && WindowText(hs::Control("baseURLField")) == config::Providers[1].BaseURL;
  geometry = GeometryFaults();
  Report(
      ok && geometry.empty(), "provider",
      "followed_by_event_bit=" + std::to_string((g_events & appkit::EventSettingsProvider) != 0) +
          " model=" + WindowText(hs::Control("modelPopup")) + geometry);

  // 7. The API key typed into the masked field.
  ok = Step("type-key", Controls({"apiKeyField"}),
            [] { return WindowText(hs::Control("apiKeyField")) == "sk-wine-test-123"; });
  Report(ok, "type-key");

  // 8. Save: Apply and the file save, then the window closes.
  ok = Step("save", Controls({"saveButton"}), [] { return g_saved; });
  std::string file = ReadFile(config::Path());
  const std::string wants[] = {
      "\"api_key\": \"sk-wine-test-123\"", "\"base_url\": \"" + config::Providers[1].BaseURL + "\"",
      "\"bubble_show_ms\": 2500",          "\"select_debounce_ms\": 350",
      "\"model\": \"deepseek-chat\"",
  };
  std::string missing;
  for (const std::string& w : wants) {
    if (file.find(w) == std::string::npos) missing += " missing=" + w;
  }
  ok = ok && g_save_error.empty() && missing.empty() && !settings::IsShown();
  Report(ok, "save", "error=" + g_save_error + missing);

  Line(g_failures == 0 ? "DONE ok" : "DONE failed");
  return g_failures == 0 ? 0 : 1;
}
