// Smoke program of the layer's windows and controls under Wine + Xvfb, driven
// from outside by tests/wine/controls_smoke.sh with xdotool. One window holds
// a control of every kind. Each step announces itself with "STEP <name>",
// runs the main loop's tick (wait, pump, read the event word) until what the
// driver does shows in the controls, and reports "PASS <name> ..." or
// "FAIL <name> ...". Steps that wait only for the driver (screenshots) end
// when the driver creates the file "<name>.go" in the working folder.
// "GEOM <name> left top right bottom" lines give screen rectangles.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/runloop.h"
#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "base/wakeup.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kPortal = "https://nimbra.example/portal?from=qr";

int g_failures = 0;
int g_events = 0;
base::Wakeup* g_wake = nullptr;

void Line(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

void Report(bool ok, const std::string& step, const std::string& detail = "") {
  if (!ok) ++g_failures;
  Line((ok ? "PASS " : "FAIL ") + step + (detail.empty() ? "" : " " + detail));
}

bool RunTicks(milliseconds timeout, const std::function<bool()>& done) {
  auto end = Clock::now() + timeout;
  auto next = Clock::now();
  while (Clock::now() < end) {
    next += milliseconds(50);
    g_wake->WaitUntil(next);
    pump();
    g_events |= appkit::PollEvents();
    if (done()) return true;
  }
  return false;
}

bool GoFile(const std::string& step) {
  std::wstring name(step.begin(), step.end());
  name += L".go";
  return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Announces a step that ends when the driver says so.
bool DriverStep(const std::string& step, milliseconds timeout = milliseconds(30000)) {
  Line("STEP " + step);
  return RunTicks(timeout, [&] { return GoFile(step); });
}

void Geom(const std::string& name, HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  Line("GEOM " + name + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
       std::to_string(r.right) + " " + std::to_string(r.bottom));
}

// Copies a text as another program would, with a registered format of the
// given name beside it when the name is not empty.
bool CopyAsAnotherProgram(const wchar_t* text, const wchar_t* marker) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (void* p = block ? GlobalLock(block) : nullptr) {
    std::memcpy(p, text, bytes);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
  }
  if (marker && *marker) {
    HGLOBAL mark = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    if (void* p = mark ? GlobalLock(mark) : nullptr) {
      std::memset(p, 0, sizeof(DWORD));
      GlobalUnlock(mark);
      SetClipboardData(RegisterClipboardFormatW(marker), mark);
    }
  }
  CloseClipboard();
  return true;
}

// A password manager's copy is not read; an ordinary copy is.
void PrivateCopyStep() {
  bool ok = true;
  std::string detail;
  for (const wchar_t* marker : {L"ExcludeClipboardContentFromMonitorProcessing", L"Clipboard Viewer Ignore"}) {
    int before = appkit::ClipboardChangeCount();
    ok = CopyAsAnotherProgram(L"hunter2", marker) && ok;
    std::string got = appkit::ClipboardString();
    ok = ok && got.empty() && appkit::ClipboardChangeCount() != before;
    detail += "[" + got + "]";
  }
  CopyAsAnotherProgram(L"plain words", L"");
  std::string plain = appkit::ClipboardString();
  ok = ok && plain == "plain words";
  Report(ok, "private-copy", detail + " plain=" + plain);
}

}  // namespace

int main() {
  appkit::InitApplication();
  base::Wakeup wake;
  wake.SetServiceSentMessages(true);
  g_wake = &wake;

  // Frames: bottom-left origin in a 520 x 420 client area.
  appkit::Window w = appkit::NewWindow(520, 420, "nimbra controls smoke");
  appkit::Label label = appkit::NewLabel(20, 370, 100, 24, "Provider");
  appkit::Popup provider = appkit::NewPopup(130, 370, 150, 24, 3002);
  appkit::TextField field = appkit::NewTextField(20, 320, 260, 24, "", false);
  appkit::Checkbox box = appkit::NewCheckbox(20, 270, 200, 24, "Watch the clipboard");
  appkit::Button save = appkit::NewButton(20, 200, 120, 36, "Save", 1001, true);
  appkit::Button cancel = appkit::NewButton(160, 200, 120, 36, "Cancel", 1002, false);
  appkit::ImageView qr200 = appkit::NewImageView(300, 200, 200, 200, kPortal);
  appkit::ImageView qr80 = appkit::NewImageView(300, 60, 80, 80, kPortal);
  for (const char* s : {"OpenAI", "DeepSeek", "Ollama"}) provider.AddItem(s);
  w.AddSubview(label);
  w.AddSubview(provider);
  w.AddSubview(field);
  w.AddSubview(box);
  w.AddSubview(save);
  w.AddSubview(cancel);
  w.AddSubview(qr200);
  w.AddSubview(qr80);
  provider.SelectIndex(0);  // from code: raises nothing
  w.CenterOnMouseScreen();
  w.Show();
  RunTicks(milliseconds(300), [] { return false; });
  Report(w.Visible() && g_events == 0, "shown", "events=" + std::to_string(g_events));
  Geom("window", w.hwnd);
  POINT origin{0, 0};
  ClientToScreen(w.hwnd, &origin);
  Line("GEOM client " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
       std::to_string(origin.x + 520) + " " + std::to_string(origin.y + 420));
  Geom("label", label.hwnd);
  Geom("provider", provider.hwnd);
  Geom("field", field.hwnd);
  Geom("box", box.hwnd);
  Geom("save", save.hwnd);
  Geom("cancel", cancel.hwnd);
  Geom("qr200", qr200.hwnd);
  Geom("qr80", qr80.hwnd);

  Report(DriverStep("look"), "look");

  // A click on the check box flips it and raises nothing.
  g_events = 0;
  Line("STEP checkbox");
  bool flipped = RunTicks(milliseconds(10000), [&] { return box.State(); });
  RunTicks(milliseconds(300), [] { return false; });
  Report(flipped && g_events == 0, "checkbox",
         "state=" + std::to_string(box.State()) + " events=" + std::to_string(g_events));

  g_events = 0;
  Line("STEP button");
  bool clicked = RunTicks(milliseconds(10000), [] { return (g_events & appkit::EventSettingsSave) != 0; });
  Report(clicked && g_events == appkit::EventSettingsSave, "button", "events=" + std::to_string(g_events));

  // A user's choice in the list: the list was made under the message-only
  // window and still notifies it; the choice must reach this window.
  g_events = 0;
  w.MakeFirstResponder(provider);
  Line("STEP list");
  bool chosen = RunTicks(milliseconds(10000), [] { return (g_events & appkit::EventSettingsProvider) != 0; });
  Report(chosen && provider.String() == "DeepSeek", "list",
         "events=" + std::to_string(g_events) + " index=" + std::to_string(provider.Index()) +
             " text=" + provider.String());

  g_events = 0;
  w.MakeFirstResponder(field);
  Line("STEP type");
  bool typed = RunTicks(milliseconds(10000), [&] { return field.String() == "hello nimbra"; });
  Report(typed && g_events == 0, "type", "text=" + field.String() + " events=" + std::to_string(g_events));

  Line("STEP close");
  bool hidden = RunTicks(milliseconds(10000), [&] { return !w.Visible(); });
  Report(hidden && IsWindow(w.hwnd), "close", "visible=" + std::to_string(w.Visible()));
  w.Show();
  RunTicks(milliseconds(300), [] { return false; });
  bool back = w.Visible() && IsWindowVisible(save.hwnd) && IsWindowVisible(qr80.hwnd) && box.State() &&
              field.String() == "hello nimbra" && provider.String() == "DeepSeek";
  Report(back, "shown-again", "visible=" + std::to_string(w.Visible()));
  Geom("window", w.hwnd);

  PrivateCopyStep();
  Report(DriverStep("look-again"), "look-again");
  Report(DriverStep("qr"), "qr");

  Line(g_failures == 0 ? "DONE ok" : "DONE failures=" + std::to_string(g_failures));
  return g_failures == 0 ? 0 : 1;
}
