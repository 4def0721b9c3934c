// Smoke program of the bubble under Wine + Xvfb, driven from outside by
// tests/wine/bubble_smoke.sh with xdotool, beside Wine's own notepad (another
// program, which holds the keyboard focus throughout). It runs the bubble's
// real Win32 code through a series of steps. Each step announces itself with
// a line "STEP <name> ..." on standard output; when the driver has done its
// part (a click, a drag, a screenshot) it writes the file <handshake dir>/<name>
// and the step goes on. Every step reports "PASS <name> ..." or "FAIL <name> ...";
// the process exits 0 when every step passed.
//
//   bubble_smoke.exe <handshake dir as a Windows path>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/runloop.h"
#include "appkit/appkit.h"
#include "bubble/bubble.h"
#include "bubble/bubble_platform.h"
#include "bubble/diff.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int g_failures = 0;
int g_events = 0;
std::string g_handshake;
HWND g_notepad = nullptr;

void Line(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

bool Report(bool ok, const std::string& step, const std::string& detail = "") {
  if (!ok) ++g_failures;
  Line((ok ? "PASS " : "FAIL ") + step + (detail.empty() ? "" : " " + detail));
  return ok;
}

// Pumps the UI thread's messages every 20 ms until done() or the time-out.
bool RunUntil(milliseconds timeout, const std::function<bool()>& done) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    pump();
    g_events |= appkit::PollEvents();
    if (done()) return true;
    if (Clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

bool Acked(const std::string& name) {
  const std::string path = g_handshake + "\\" + name;
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Announces a step and pumps until the driver has written its file.
bool Step(const std::string& name, const std::string& detail = "") {
  Line("STEP " + name + (detail.empty() ? "" : " " + detail));
  return RunUntil(milliseconds(30000), [&] { return Acked(name); });
}

std::string Rect4(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

HWND Bubble() { return bubble_content_view(); }

RECT BubbleRect() {
  RECT r{};
  GetWindowRect(Bubble(), &r);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Notepad keeps the foreground and the keyboard focus (in its edit control).
bool NotepadHasFocus(std::string* detail) {
  HWND fg = GetForegroundWindow();
  GUITHREADINFO gti{};
  gti.cbSize = sizeof gti;
  DWORD thread = GetWindowThreadProcessId(g_notepad, nullptr);
  GetGUIThreadInfo(thread, &gti);
  wchar_t cls[64] = L"";
  if (gti.hwndFocus) GetClassNameW(gti.hwndFocus, cls, 64);
  const bool ok = fg == g_notepad && gti.hwndFocus != nullptr && GetParent(gti.hwndFocus) == g_notepad &&
                  fg != Bubble();
  wchar_t fg_class[64] = L"";
  if (fg) GetClassNameW(fg, fg_class, 64);
  char fg_name[64] = "";
  WideCharToMultiByte(CP_UTF8, 0, fg_class, -1, fg_name, 64, nullptr, nullptr);
  *detail = "foreground=" + std::string(fg ? fg_name : "none") +
            " foreground_is_notepad=" + std::to_string(fg == g_notepad) +
            " foreground_is_bubble=" + std::to_string(fg == Bubble()) + " notepad_focus_in_edit=" +
            std::to_string(gti.hwndFocus != nullptr && GetParent(gti.hwndFocus) == g_notepad);
  return ok;
}

bool FocusCheck(const std::string& step) {
  std::string detail;
  return Report(NotepadHasFocus(&detail), step + "-focus", detail);
}

// Screen boxes of words of the English label, measured with the label's own
// font: word i of the text as laid out on its first line.
std::vector<RECT> FirstLineWordBoxes(const std::wstring& text) {
  std::vector<RECT> boxes;
  HWND label = GetDlgItem(Bubble(), BUBBLE_LABEL_EN);
  RECT lr{};
  GetWindowRect(label, &lr);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE space{};
  GetTextExtentPoint32W(dc, L" ", 1, &space);
  int x = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(L' ', i);
    if (j == std::wstring::npos) j = text.size();
    SIZE w{};
    GetTextExtentPoint32W(dc, text.c_str() + i, static_cast<int>(j - i), &w);
    boxes.push_back(RECT{lr.left + x, lr.top, lr.left + x + w.cx, lr.top + tm.tmHeight});
    x += w.cx + space.cx;
    i = j + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return boxes;
}

const ax::Rect kAnchor{640, 470, 300, 20};

void ShowSentence(bool green) {
  const std::string input = "She go to school every day.";
  const std::string corrected = "She goes to school every day.";
  std::vector<bubble::Span> spans = green ? std::vector<bubble::Span>{} : bubble::DiffSpans(input, corrected);
  bubble::Show(corrected, "她每天去上学。", kAnchor, {3, 1, "Apply", "Apply"}, green, spans);
  RunUntil(milliseconds(400), [] { return false; });  // let it paint
}

void ColourSteps() {
  ShowSentence(false);
  const std::vector<RECT> words = FirstLineWordBoxes(L"She goes to school every day.");
  Report(bubble::Visible() && words.size() == 6, "show",
         "visible=" + std::to_string(bubble::Visible()) + " bubble=" + Rect4(BubbleRect()));
  // The window and its two labels as the system sees them.
  wchar_t cls[64] = L"", label_cls[64] = L"";
  GetClassNameW(Bubble(), cls, 64);
  HWND en = GetDlgItem(Bubble(), BUBBLE_LABEL_EN), zh = GetDlgItem(Bubble(), BUBBLE_LABEL_ZH);
  GetClassNameW(en, label_cls, 64);
  const LONG_PTR style = GetWindowLongPtrW(Bubble(), GWL_STYLE), ex = GetWindowLongPtrW(Bubble(), GWL_EXSTYLE);
  const LONG_PTR want_ex = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  const bool owner_drawn = (GetWindowLongPtrW(en, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW &&
                           (GetWindowLongPtrW(zh, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW;
  Report(std::wstring(cls) == L"NimbraBubble" && (style & WS_POPUP) && !(style & WS_CAPTION) &&
             (ex & want_ex) == want_ex && std::wstring(label_cls) == L"Static" && owner_drawn,
         "window-styles", "style=" + std::to_string(style) + " ex_style=" + std::to_string(ex));
  FocusCheck("show");
  // The driver looks for #FF5252 in "goes" and none in "She".
  Step("shot-red", "changed " + Rect4(words[1]) + " unchanged " + Rect4(words[0]) + " bubble " +
                       Rect4(BubbleRect()));

  ShowSentence(true);
  HWND label = GetDlgItem(Bubble(), BUBBLE_LABEL_EN);
  RECT lr{};
  GetWindowRect(label, &lr);
  Step("shot-green", "label " + Rect4(lr) + " bubble " + Rect4(BubbleRect()));
}

struct ButtonCase {
  int id;
  int bit;
  const char* name;
};
const ButtonCase kButtons[] = {
    {5001, appkit::EventBubbleTabCorrect, "correct"}, {5003, appkit::EventBubbleTabAnalyze, "analyze"},
    {2006, appkit::EventBubbleRow0, "row0"},          {2007, appkit::EventBubbleRow1, "row1"},
    {2003, appkit::EventBubbleCopy, "copy"},          {2005, appkit::EventBubbleSettings, "settings"},
    {5004, appkit::EventBubbleClose, "close"},
};

POINT CentreOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ButtonSteps() {
  ShowSentence(false);
  const RECT where = BubbleRect();
  for (const ButtonCase& b : kButtons) {
    HWND button = GetDlgItem(Bubble(), b.id);
    const POINT c = CentreOf(button);
    RunUntil(milliseconds(100), [] { return false; });
    g_events = 0;
    const std::string step = std::string("click-") + b.name;
    Line("STEP " + step + " " + std::to_string(c.x) + " " + std::to_string(c.y));
    const bool got = RunUntil(milliseconds(8000), [&] { return (g_events & b.bit) != 0; });
    RunUntil(milliseconds(200), [] { return false; });  // a stray second bit would show here
    const int others = g_events & ~b.bit;
    Report(got && others == 0 && SameRect(BubbleRect(), where), step,
           "events=" + std::to_string(g_events) + " moved=" + std::to_string(!SameRect(BubbleRect(), where)));
    FocusCheck(step);
  }
}

// Drags of the bubble by its background and its text move it; a press on a
// button dragged off it moves nothing.
void DragSteps() {
  ShowSentence(false);
  RECT start = BubbleRect();
  const POINT bg{start.right - 6, (start.top + start.bottom) / 2};
  Step("drag-background", std::to_string(bg.x) + " " + std::to_string(bg.y) + " 60 40");
  RECT after = BubbleRect();
  Report(after.left == start.left + 60 && after.top == start.top + 40, "drag-background",
         "from=" + Rect4(start) + " to=" + Rect4(after));
  FocusCheck("drag-background");

  start = after;
  const POINT text = CentreOf(GetDlgItem(Bubble(), BUBBLE_LABEL_EN));
  Step("drag-text", std::to_string(text.x) + " " + std::to_string(text.y) + " -30 20");
  after = BubbleRect();
  Report(after.left == start.left - 30 && after.top == start.top + 20, "drag-text",
         "from=" + Rect4(start) + " to=" + Rect4(after));
  FocusCheck("drag-text");

  start = after;
  g_events = 0;
  const POINT button = CentreOf(GetDlgItem(Bubble(), 2005));
  Step("drag-button", std::to_string(button.x) + " " + std::to_string(button.y) + " 50 30");
  RunUntil(milliseconds(300), [] { return false; });
  after = BubbleRect();
  Report(SameRect(after, start), "drag-button", "from=" + Rect4(start) + " to=" + Rect4(after) +
                                                    " events=" + std::to_string(g_events));
  FocusCheck("drag-button");
}

// The pointer over the background, the text and a button, then away: the
// background and the text answer as caption, so the moves there are
// non-client ones, and a button takes its own; the bubble's pointer state
// stays "outside" (the drags before left nothing in it either).
void PointerStep() {
  ShowSentence(false);
  const RECT r = BubbleRect();
  const POINT text = CentreOf(GetDlgItem(Bubble(), BUBBLE_LABEL_EN));
  const POINT button = CentreOf(GetDlgItem(Bubble(), 2003));
  const int flags_before = bubble::ConsumeMouseEvents();
  Step("pointer", std::to_string(r.right - 6) + " " + std::to_string((r.top + r.bottom) / 2) + " " +
                      std::to_string(text.x) + " " + std::to_string(text.y) + " " + std::to_string(button.x) +
                      " " + std::to_string(button.y));
  RunUntil(milliseconds(300), [] { return false; });
  const int flags = bubble::ConsumeMouseEvents();
  Report(flags_before == 0 && flags == 0 && !bubble::MouseInside(), "pointer",
         "flags_before=" + std::to_string(flags_before) + " flags=" + std::to_string(flags) +
             " inside=" + std::to_string(bubble::MouseInside()));
}

void FadeStep() {
  ShowSentence(false);
  bubble::StartFadeOut();
  BYTE alpha = 255;
  // Steps every 50 ms, as the main loop does while fading, until half way.
  RunUntil(milliseconds(2000), [&] {
    bubble::FadeStep(Clock::now());
    GetLayeredWindowAttributes(Bubble(), nullptr, &alpha, nullptr);
    return alpha <= 160;
  });
  const RECT r = BubbleRect();
  Step("fade-mid", "alpha " + std::to_string(alpha) + " point " + std::to_string(r.right - 6) + " " +
                       std::to_string((r.top + r.bottom) / 2));
  bool ended = RunUntil(milliseconds(2000), [] { return bubble::FadeStep(Clock::now()); });
  const bool visible_at_end = bubble::Visible();
  bubble::Hide();
  RunUntil(milliseconds(300), [] { return false; });
  Report(alpha > 0 && alpha < 255 && ended && visible_at_end && !bubble::Visible() && !IsWindowVisible(Bubble()),
         "fade", "mid_alpha=" + std::to_string(alpha) + " ended=" + std::to_string(ended));
  Step("shot-hidden", "bubble " + Rect4(r));
}

// Keys typed by the user still reach notepad.
void TypeStep() {
  GUITHREADINFO gti{};
  gti.cbSize = sizeof gti;
  GetGUIThreadInfo(GetWindowThreadProcessId(g_notepad, nullptr), &gti);
  HWND edit = gti.hwndFocus;
  Line("STEP type");
  const bool got = RunUntil(milliseconds(8000), [&] {
    wchar_t text[256] = L"";
    DWORD_PTR n = 0;
    // Another process's control: its text comes through WM_GETTEXT.
    SendMessageTimeoutW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 500, &n);
    return std::wstring(text).find(L"zq") != std::wstring::npos;
  });
  Report(got, "type");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Line("FAIL usage");
    return 2;
  }
  g_handshake = argv[1];
  appkit::InitApplication();
  bubble::Init();

  Line("STEP notepad");
  RunUntil(milliseconds(20000), [] { return (g_notepad = FindWindowW(L"Notepad", nullptr)) != nullptr; });
  if (!Report(g_notepad != nullptr, "notepad")) return 1;
  SetWindowPos(g_notepad, nullptr, 20, 20, 420, 300, SWP_NOZORDER | SWP_NOACTIVATE);

  // The driver clicks into notepad's text.
  Step("focus", "20 20 420 300");
  std::string detail;
  const bool focused = RunUntil(milliseconds(5000), [&] { return NotepadHasFocus(&detail); });
  Report(focused, "focus", detail);

  ColourSteps();
  ButtonSteps();
  DragSteps();
  PointerStep();
  FadeStep();
  TypeStep();

  Line(g_failures == 0 ? "DONE ok" : "DONE failures=" + std::to_string(g_failures));
  return g_failures == 0 ? 0 : 1;
}
