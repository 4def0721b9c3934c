#include "bubble/bubble.h"

#include <cstdio>
#include <utility>

#include "base/format.h"
#include "bubble/bubble_internal.h"
#include "bubble/bubble_platform.h"
#include "bubble/layout.h"

namespace bubble {

bool Fading = false;

namespace {

struct Module {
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

void Init() { bubble_init(); }

void Show(const std::string& en, const std::string& zh, const ax::Rect& anchor,
          const ShowOptions& opts, bool green, const std::vector<Span>& diffs) {
  CancelFade();  // a layered window stays invisible until its opacity is set
  std::fputs(base::Format("[bubble] Show en=%q zh=%q green=%v diffs=%s\n", en, zh, green,
                          SpansText(diffs))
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

void layoutTabs(std::int64_t mask) {
  const Module& m = M();
  TabPlacement t = PlaceTabs(mask, m.active, m.en_h, m.zh_h, m.win_w);
  (void)t;
}

void layoutButtons() {
  Frame f[2];
  PlaceBottomButtons(f);
}

void layoutRowButtons(const std::string& row0, const std::string& row1) {
  const Module& m = M();
  Frame f[2];
  PlaceRowButtons(m.en_w, m.en_h, m.zh_w, m.zh_h, f);
  (void)row0;
  (void)row1;
}

void SetRowButtonTitle(std::int64_t row, const std::string& title) {
  (void)row;
  (void)title;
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

}  // namespace internal

}  // namespace bubble
