#include "bubble/bubble.h"

#include <cstdio>
#include <utility>

#include "appkit/appkit.h"
#include "base/format.h"
#include "base/log.h"
#include "base/utf8.h"
#include "bubble/bubble_internal.h"
#include "bubble/bubble_platform.h"
#include "bubble/layout.h"

namespace bubble {

bool Fading = false;

namespace {

struct Module {
  bool made = false;      // Init has made the buttons
  appkit::Window window;  // wraps the bubble window; the buttons' parent
  appkit::Button tabs[2];     // Correct (5001), Analyze (5003)
  appkit::Button rows[2];     // row 0 (2006) beside English, row 1 (2007) beside Chinese
  appkit::Button bottom[2];   // Copy (2003), Settings (2005)
  appkit::Button close;       // 5004
  double en_w = 0, en_h = 0, zh_w = 0, zh_h = 0, win_w = 0;  // sizes of the last show
  std::int64_t active = TabCorrect;
  double opacity = 1.0;
  Clock::time_point fade_start{};
  std::function<Clock::time_point()> now;
};

Module& M() {
  static Module m;
  return m;
}

Clock::time_point Now() { return M().now ? M().now() : Clock::now(); }

}  // namespace

void Init() {
  bubble_init();
  Module& m = M();
  if (m.made) return;  // one set of buttons per window
  m.made = true;
  m.window = appkit::NewHandle(bubble_content_view());
  m.tabs[0] = appkit::NewButton(0, 0, kTabWidths[0], 22, "Correct", 5001, false);
  m.tabs[1] = appkit::NewButton(0, 0, kTabWidths[1], 22, "Analyze", 5003, false);
  for (appkit::Button& tab : m.tabs) {
    tab.SetBezelStyle(15);
    tab.SetFontSize(11);
    m.window.AddSubview(tab);
  }
  m.rows[0] = appkit::NewButton(0, 0, 54, 24, "Apply", 2006, false);
  m.window.AddSubview(m.rows[0]);
  m.rows[1] = appkit::NewButton(0, 0, 54, 24, "Apply", 2007, false);
  m.window.AddSubview(m.rows[1]);
  m.bottom[0] = appkit::NewButton(0, 0, kBottomWidths[0], 24, "Copy", 2003, false);
  m.window.AddSubview(m.bottom[0]);
  m.bottom[1] = appkit::NewButton(0, 0, kBottomWidths[1], 24, "Settings", 2005, false);
  m.window.AddSubview(m.bottom[1]);
  m.close = appkit::NewButton(0, 0, 24, 22, "\u2715", 5004, false);
  m.close.SetBezelStyle(15);
  m.close.SetFontSize(13);
  m.window.AddSubview(m.close);
}

void Show(const std::string& en, const std::string& zh, const ax::Rect& anchor,
          const ShowOptions& opts, bool green, const std::vector<Span>& diffs) {
  CancelFade();  // a layered window stays invisible until its opacity is set
  // The texts are the model's answer: the trace quotes their start only.
  std::fputs(base::Format("[bubble] Show en=%q zh=%q green=%v diffs=%s\n",
                          base::ClipUTF8(en, base::kTraceQuoteMax), base::ClipUTF8(zh, base::kTraceQuoteMax),
                          green, base::ClipUTF8(SpansText(diffs), base::kTraceQuoteMax))
                 .c_str(),
             stdout);
  std::fflush(stdout);

  std::vector<bubble_span> spans;
  spans.reserve(diffs.size());
  for (const Span& d : diffs) {
    spans.push_back({static_cast<std::int32_t>(d.Start), static_cast<std::int32_t>(d.Length)});
  }
  double w = 0, h = 0, en_h = 0, en_w = 0, zh_h = 0, zh_w = 0;
  bubble_show(en.c_str(), zh.c_str(), green ? 1 : 0, spans.empty() ? nullptr : spans.data(),
              static_cast<std::int32_t>(spans.size()), anchor.X, anchor.Y, anchor.W, anchor.H, &w,
              &h, &en_h, &en_w, &zh_h, &zh_w);
  Module& m = M();
  m.win_w = w;
  m.en_h = en_h;
  m.en_w = en_w;
  m.zh_h = zh_h;
  m.zh_w = zh_w;
  m.active = opts.Active;
  layoutTabs(opts.Tabs);
  layoutButtons();
  layoutRowButtons(opts.Row0Title, opts.Row1Title);
}

namespace {

void SetFrame(appkit::Button& b, const Frame& f) { b.SetFrame(f.x, f.y, f.w, f.h); }

}  // namespace

void layoutTabs(std::int64_t mask) {
  Module& m = M();
  const TabPlacement t = PlaceTabs(mask, m.active, m.en_h, m.zh_h, m.win_w);
  for (int i = 0; i < 2; ++i) {
    m.tabs[i].SetHidden(!t.visible[i]);
    m.tabs[i].SetState(t.on[i]);
    if (t.visible[i]) SetFrame(m.tabs[i], t.frame[i]);
  }
  SetFrame(m.close, t.close);
}

void layoutButtons() {
  Module& m = M();
  Frame f[2];
  PlaceBottomButtons(f);
  for (int i = 0; i < 2; ++i) SetFrame(m.bottom[i], f[i]);
}

void layoutRowButtons(const std::string& row0, const std::string& row1) {
  Module& m = M();
  Frame f[2];
  PlaceRowButtons(m.en_w, m.en_h, m.zh_w, m.zh_h, f);
  const std::string* titles[2] = {&row0, &row1};
  for (int i = 0; i < 2; ++i) {
    m.rows[i].SetTitle(*titles[i]);
    m.rows[i].SetHidden(titles[i]->empty());
    SetFrame(m.rows[i], f[i]);
  }
}

void SetRowButtonTitle(std::int64_t row, const std::string& title) {
  appkit::Button& b = M().rows[row == 1 ? 1 : 0];
  if (title.empty()) {
    b.SetHidden(true);
    return;
  }
  b.SetTitle(title);
  b.SetHidden(false);
}

void Hide() {
  CancelFade();
  hideWindow();
}

void StartFadeOut() {
  if (Fading) return;
  Fading = true;
  M().fade_start = Now();
  setAlpha(M().opacity);
}

bool FadeStep(Clock::time_point now) {
  if (!Fading) return false;
  const double t = std::chrono::duration<double>(now - M().fade_start).count() / 0.5;
  if (t >= 1.0) return true;
  setAlpha(1.0 - t);
  return false;
}

void CancelFade() {
  Fading = false;
  setAlpha(1.0);
}

void setAlpha(double a) {
  M().opacity = a;
  bubble_set_alpha(a);
}

void hideWindow() { bubble_hide(); }

bool Visible() { return bubble_visible() != 0; }

bool MouseInside() { return bubble_mouse_inside() != 0; }

int ConsumeMouseEvents() { return bubble_mouse_flags(); }

std::string SpansText(const std::vector<Span>& spans) {
  std::string s = "[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i) s += ' ';
    s += base::Format("{%d %d}", spans[i].Start, spans[i].Length);
  }
  return s + "]";
}

namespace internal {

void ResetModule() {
  M() = Module{};
  Fading = false;
}

void SetClock(std::function<Clock::time_point()> now) { M().now = std::move(now); }

double Opacity() { return M().opacity; }

appkit_hwnd ButtonHandle(int id) {
  const Module& m = M();
  switch (id) {
    case 5001: return m.tabs[0].hwnd;
    case 5003: return m.tabs[1].hwnd;
    case 2006: return m.rows[0].hwnd;
    case 2007: return m.rows[1].hwnd;
    case 2003: return m.bottom[0].hwnd;
    case 2005: return m.bottom[1].hwnd;
    case 5004: return m.close.hwnd;
    default: return nullptr;
  }
}

}  // namespace internal

}  // namespace bubble
