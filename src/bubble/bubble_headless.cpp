// The headless bubble: the flat platform functions over an in-memory model of
// the bubble window, following the Win32 layer step by step, plus the driver
// of headless.h. Texts are measured with a fixed font model (see headless.h)
// through the same layout engine as on Windows.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "base/utf8.h"
#include "bubble/bubble_internal.h"
#include "bubble/bubble_platform.h"
#include "bubble/headless.h"
#include "bubble/layout.h"

namespace {

// The window messages the procedure looks at (the Win32 values).
constexpr unsigned kWmPaint = 0x000F;
constexpr unsigned kWmDrawItem = 0x002B;
constexpr unsigned kWmNcHitTest = 0x0084;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmMouseMove = 0x0200;
constexpr unsigned kWmMouseLeave = 0x02A3;
constexpr int kHtNowhere = 0, kHtClient = 1, kHtCaption = 2;

// Style bits of the window as the Win32 layer creates it.
constexpr std::uint32_t kWsPopup = 0x80000000u;
constexpr std::uint32_t kWsClipChildren = 0x02000000u;
constexpr std::uint32_t kWsExTopmost = 0x00000008u, kWsExToolWindow = 0x00000080u,
                        kWsExLayered = 0x00080000u, kWsExNoActivate = 0x08000000u;
constexpr std::uint32_t kSwpNoActivate = 0x0010, kSwpShowWindow = 0x0040;

constexpr int kLineHeight = 20;

int UnitWidth(appkit_wchar c) {
  if (c == u' ') return 4;
  if (c >= 0x2E80 && !(c >= 0xD800 && c <= 0xDFFF)) return 16;
  return 8;
}

int FixedWidth(void*, const appkit_wchar* s, std::int32_t n) {
  int w = 0;
  for (std::int32_t i = 0; i < n; ++i) w += UnitWidth(s[i]);
  return w;
}

const bubble::TextMeasure kMeasure{FixedWidth, nullptr, kLineHeight};

// What a paint draws into: the words of one label.
struct Canvas {
  std::vector<headless_bubble::Word> words;
};

struct LabelState {
  std::u16string text;
  headless_bubble::Rect rect{0, 0, 10, 10};
  bool visible = false;
};

struct State {
  // Layer state (the Win32 layer's globals).
  appkit_hwnd window = nullptr;
  LabelState labels[2];
  std::int32_t green = 0;
  bubble_span spans[BUBBLE_MAX_SPANS] = {};
  std::int32_t span_count = 0;
  std::int32_t inside = 0;
  std::int32_t flags = 0;

  // The model of the window and the system around it.
  headless_bubble::Rect rect{0, 0, 10, 10};
  bool visible = false;
  std::optional<int> alpha;
  std::optional<headless_bubble::Region> region;
  bool region_refused = false;
  std::uint32_t pos_flags = 0;
  bool tracking = false;  // leave tracking requested
  bool window_fails = false;
  headless_bubble::Rect work{0, 0, 1280, 770};
  bool work_fails = false;
  bool en_conversion_fails = false, zh_conversion_fails = false;
};

State& S() {
  static State s;
  return s;
}

// The UTF-16 copy of a UTF-8 text, as the Win32 layer's conversion makes it;
// nullopt when the conversion fails.
std::optional<std::u16string> Convert(const char* text, bool fails) {
  if (text == nullptr || fails) return std::nullopt;
  return base::ToUTF16(text);
}

std::basic_string<appkit_wchar> Units(const std::u16string& s) {
  return std::basic_string<appkit_wchar>(s.begin(), s.end());
}

std::string Utf8(const appkit_wchar* s, std::int32_t n) {
  return base::FromUTF16(std::u16string(s, s + n));
}

LabelState* LabelById(int id) {
  if (id == BUBBLE_LABEL_EN) return &S().labels[0];
  if (id == BUBBLE_LABEL_ZH) return &S().labels[1];
  return nullptr;
}

bool Inside(const headless_bubble::Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

headless_bubble::Rect ToRect(const headless::Frame& f) {
  return {f.left, f.top, f.left + f.width, f.top + f.height};
}

// The bubble's button with this id, when it is a shown child of the window.
appkit_hwnd ShownButton(int id) {
  appkit_hwnd h = bubble::internal::ButtonHandle(id);
  if (h == nullptr || headless::Parent(h) != S().window || !headless::IsShown(h)) return nullptr;
  return h;
}

// The child window at a client point, skipping hidden ones: its id, or 0.
int ChildAt(int cx, int cy) {
  for (int id : bubble::internal::kButtonIds) {
    appkit_hwnd h = ShownButton(id);
    if (h && Inside(ToRect(headless::Placed(h)), cx, cy)) return id;
  }
  for (int id : {BUBBLE_LABEL_EN, BUBBLE_LABEL_ZH}) {
    const LabelState* l = LabelById(id);
    if (l->visible && Inside(l->rect, cx, cy)) return id;
  }
  return 0;
}

std::intptr_t PointParam(int x, int y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                                    static_cast<std::uint16_t>(x));
}

std::intptr_t Send(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  return bubble_wnd_proc(S().window, message, wparam, lparam);
}

}  // namespace

extern "C" {

void bubble_init(void) {
  State& s = S();
  if (s.window || s.window_fails) return;
  s.window = headless::NewAppWindow(bubble_wnd_proc, 10, 10);
  if (!s.window) return;
  s.rect = {0, 0, 10, 10};
  s.visible = false;
  for (LabelState& l : s.labels) l = LabelState{};
}

appkit_hwnd bubble_content_view(void) { return S().window; }

void bubble_show(const char* en, const char* zh, int32_t green, const bubble_span* spans, int32_t n,
                 double x, double y, double w, double h, double* out_w, double* out_h,
                 double* en_h, double* en_w, double* zh_h, double* zh_w) {
  (void)w;
  State& s = S();
  if (!s.window) return;
  std::optional<std::u16string> en16 = Convert(en, s.en_conversion_fails);
  if (!en16) return;  // an empty text still converts (to its NUL alone)
  std::optional<std::u16string> zh16;
  if (zh != nullptr && *zh != 0) zh16 = Convert(zh, s.zh_conversion_fails);
  if (zh16 && zh16->empty()) zh16.reset();

  if (n > BUBBLE_MAX_SPANS) n = BUBBLE_MAX_SPANS;
  if (n < 0 || spans == nullptr) n = 0;
  s.green = green;
  s.span_count = n;
  for (std::int32_t i = 0; i < n; ++i) s.spans[i] = spans[i];
  std::fputs(bubble::SpanTraceLine(s.spans, n).c_str(), stderr);

  double ew = 0, eh = 0, cw = 0, ch = 0;
  const auto en_units = Units(*en16);
  bubble_measure_text(en_units.c_str(), &ew, &eh);
  if (zh16) {
    const auto zh_units = Units(*zh16);
    bubble_measure_text(zh_units.c_str(), &cw, &ch);
  }

  bubble::IntRect work{};
  if (!s.work_fails) work = {s.work.left, s.work.top, s.work.right, s.work.bottom};
  // A text too tall for the work area is cut to the lines that fit; the
  // labels, the window and the results all take the cut heights.
  const bubble::TextHeights fit = bubble::FitTextHeights(eh, zh16.has_value(), ch, kLineHeight, work);
  eh = fit.en;
  ch = fit.zh;
  const bubble::WindowPlace p = bubble::PlaceWindow(ew, eh, zh16.has_value(), cw, ch, x, y, h, work);

  s.labels[0].text = *en16;
  s.labels[0].rect = {12, 28, 12 + static_cast<int>(std::trunc(ew)) + 4, 28 + static_cast<int>(std::trunc(eh))};
  s.labels[0].visible = true;
  if (zh16) {
    const int top = static_cast<int>(std::trunc(eh + 28 + 4));
    s.labels[1].text = *zh16;
    s.labels[1].rect = {12, top, 12 + static_cast<int>(std::trunc(cw)) + 4, top + static_cast<int>(std::trunc(ch))};
    s.labels[1].visible = true;
  } else {
    s.labels[1].visible = false;
  }

  const int left = static_cast<int>(std::trunc(p.left)), top = static_cast<int>(std::trunc(p.top));
  const int width = static_cast<int>(std::trunc(p.w)), height = static_cast<int>(std::trunc(p.h));
  s.rect = {left, top, left + width, top + height};
  s.visible = true;
  headless::SetClientSize(s.window, width, height);
  headless::SetShown(s.window, true);
  s.pos_flags = kSwpShowWindow | kSwpNoActivate;
  if (!s.region_refused) s.region = headless_bubble::Region{width + 1, height + 1, 28, 28};

  if (out_w) *out_w = p.w;
  if (out_h) *out_h = p.h;
  if (en_h) *en_h = eh;
  if (en_w) *en_w = ew;
  if (zh_h) *zh_h = ch;
  if (zh_w) *zh_w = cw;
}

intptr_t APPKIT_CALLBACK bubble_wnd_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                         intptr_t lparam) {
  State& s = S();
  switch (message) {
    case kWmPaint:
      return 0;  // the border has no model here
    case kWmDrawItem: {
      const auto* item = reinterpret_cast<const headless::DrawItem*>(lparam);
      const int id = static_cast<int>(item->CtlID);
      if (const LabelState* label = LabelById(id)) {
        // The paint of a label draws into a Canvas handed over as its DC.
        const auto text = Units(label->text);
        bubble_line_colour colour{id == BUBBLE_LABEL_EN ? s.green : 0, id == BUBBLE_LABEL_EN ? 1 : 0};
        bubble::VisibleLines visible{bubble_draw_line, &colour, item->rcItem.bottom - item->rcItem.top,
                                     kLineHeight};
        bubble_layout_text(item->hDC, text.c_str(), bubble::DrawVisibleLine, &visible, nullptr);
      } else {
        appkit_draw_item(item->hwndItem, id, item->itemState, item->hDC, &item->rcItem);
      }
      return 1;
    }
    case kWmNcHitTest: {
      const int x = static_cast<std::int16_t>(lparam & 0xFFFF);
      const int y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
      if (!s.visible || !Inside(s.rect, x, y)) return kHtNowhere;  // the default answer
      const int child = ChildAt(x - s.rect.left, y - s.rect.top);
      if (child != 0 && child != BUBBLE_LABEL_EN && child != BUBBLE_LABEL_ZH) return kHtClient;
      return kHtCaption;
    }
    case kWmCommand:
      appkit_post_command(static_cast<std::int32_t>(wparam & 0xFFFF));
      return 0;
    case kWmMouseMove:
      if (s.inside == 0) {
        s.inside = 1;
        s.flags |= BUBBLE_MOUSE_ENTERED;
      }
      s.tracking = true;
      return 0;
    case kWmMouseLeave:
      s.inside = 0;
      s.flags |= BUBBLE_MOUSE_LEFT;
      return 0;
    default:
      (void)window;
      return 0;
  }
}

void bubble_set_alpha(double a) {
  if (!S().window) return;
  S().alpha = bubble::AlphaByte(a);
}

void bubble_hide(void) {
  State& s = S();
  if (!s.window) return;
  s.visible = false;
  headless::SetShown(s.window, false);
  s.tracking = false;
  s.inside = 0;
  s.flags = 0;
}

int32_t bubble_visible(void) { return S().window && S().visible ? 1 : 0; }

int32_t bubble_mouse_inside(void) { return S().inside; }

int32_t bubble_mouse_flags(void) {
  const std::int32_t v = S().flags;
  S().flags = 0;
  return v;
}

void bubble_measure_text(const appkit_wchar* text, double* width, double* height) {
  double w = 0, h = 0;
  if (S().window) {  // the English label's device context
    std::int32_t widest = 0;
    h = bubble_layout_text(nullptr, text, nullptr, nullptr, &widest);
    w = widest;
  }
  if (width) *width = w;
  if (height) *height = h;
}

int32_t bubble_layout_text(bubble_hdc dc, const appkit_wchar* text, bubble_line_fn line, void* data,
                           int32_t* widest) {
  return bubble::LayoutLines(dc, text, kMeasure, line, data, widest);
}

void bubble_draw_line(bubble_hdc dc, const appkit_wchar* text, int32_t start, int32_t end, int32_t y,
                      void* data) {
  auto* canvas = reinterpret_cast<Canvas*>(dc);
  const auto* colour = static_cast<const bubble_line_colour*>(data);
  struct Ctx {
    Canvas* canvas;
    const appkit_wchar* text;
  } ctx{canvas, text};
  const State& s = S();
  bubble::LineWords(
      text, start, end, y, colour->green != 0, colour->english != 0, s.spans, s.span_count, kMeasure,
      [](void* c, std::int32_t ws, std::int32_t we, int x, int wy, std::uint32_t rgb) {
        auto* k = static_cast<Ctx*>(c);
        if (k->canvas) k->canvas->words.push_back({Utf8(k->text + ws, we - ws), x, wy, rgb});
      },
      &ctx);
}

}  // extern "C"

namespace headless_bubble {

void Reset() {
  S() = State{};
  bubble::internal::ResetModule();
}

void SetWindowFails(bool fails) { S().window_fails = fails; }
void SetWorkArea(Rect work) { S().work = work; }
void SetWorkAreaQueryFails(bool fails) { S().work_fails = fails; }
void SetConversionFails(bool english, bool chinese) {
  S().en_conversion_fails = english;
  S().zh_conversion_fails = chinese;
}
void SetClock(std::function<bubble::Clock::time_point()> now) { bubble::internal::SetClock(std::move(now)); }

bool WindowExists() { return S().window != nullptr; }
Rect WindowRect() { return S().rect; }
bool WindowVisible() { return S().window && S().visible; }
std::optional<int> Alpha() { return S().alpha; }
std::optional<Region> WindowRegion() { return S().region; }
void SetRegionRefused(bool refused) { S().region_refused = refused; }

Styles WindowStyles() {
  Styles st;
  if (!S().window) return st;
  st.style = kWsPopup | kWsClipChildren;
  st.ex_style = kWsExNoActivate | kWsExLayered | kWsExToolWindow | kWsExTopmost;
  st.pos_flags = S().pos_flags;
  st.class_name = "NimbraBubble";
  return st;
}

Label GetLabel(int id) {
  Label out;
  const LabelState* l = LabelById(id);
  if (!l || !S().window) return out;
  out.text = base::FromUTF16(l->text);
  out.rect = l->rect;
  out.visible = l->visible;
  return out;
}

std::vector<Word> PaintLabel(int id) {
  const LabelState* l = LabelById(id);
  if (!l || !S().window || !l->visible) return {};
  Canvas canvas;
  headless::DrawItem item;
  item.CtlType = 0;  // ODT_STATIC
  item.CtlID = static_cast<unsigned>(id);
  item.hDC = reinterpret_cast<appkit_hdc>(&canvas);
  item.rcItem = {0, 0, l->rect.width(), l->rect.height()};
  Send(kWmDrawItem, static_cast<std::uintptr_t>(id), reinterpret_cast<std::intptr_t>(&item));
  return canvas.words;
}

bool StoredGreen() { return S().green != 0; }

std::vector<bubble_span> StoredSpans() {
  return std::vector<bubble_span>(S().spans, S().spans + S().span_count);
}

Button GetButton(int id) {
  Button b;
  appkit_hwnd h = bubble::internal::ButtonHandle(id);
  if (h == nullptr) return b;
  b.title = headless::Text(h);
  b.rect = ToRect(headless::Placed(h));
  b.hidden = !headless::IsShown(h);
  // On shows as the accent fill when the pointer is not over the button.
  for (const headless::Shape& shape : headless::PaintControl(h, 0).shapes) {
    if (shape.kind == headless::Shape::RoundRect) b.on = shape.fill == 0x3AA64F;
  }
  return b;
}

int HitTest(int x, int y) {
  if (!S().window) return kHtNowhere;
  return static_cast<int>(Send(kWmNcHitTest, 0, PointParam(x, y)));
}

void MovePointer(int x, int y) {
  (void)x;
  (void)y;
  // Over the background and the text the move is a non-client one, over a
  // button the button takes it: either way it leaves the bubble's own client
  // area, which ends a requested leave tracking with its notification.
  if (S().tracking) PointerLeave();
}

void PointerMoveInClient() {
  if (S().window && S().visible) Send(kWmMouseMove, 0, 0);
}

void PointerLeave() {
  if (!S().tracking) return;
  S().tracking = false;
  Send(kWmMouseLeave, 0, 0);
}

bool ClickButton(int id) {
  appkit_hwnd h = bubble::internal::ButtonHandle(id);
  return h != nullptr && S().visible && headless::Click(h);
}

bool Drag(int x, int y, int dx, int dy) {
  const int hit = HitTest(x, y);
  if (hit == kHtClient) {
    // A press on a button: the button takes the pointer, and the release
    // still over it is its click.
    const Rect& r = S().rect;
    const int id = ChildAt(x - r.left, y - r.top);
    if (id == ChildAt(x + dx - r.left, y + dy - r.top)) ClickButton(id);
    return false;
  }
  if (hit != kHtCaption) return false;
  Rect& r = S().rect;
  r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return dx != 0 || dy != 0;
}

}  // namespace headless_bubble
