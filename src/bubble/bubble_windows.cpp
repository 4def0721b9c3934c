// The Win32 bubble window: a layered, topmost, non-activating popup with two
// owner-drawn STATIC labels, painted in the dark theme. UI thread only.
#include <windows.h>
#include <windowsx.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "appkit/appkit_platform.h"
#include "bubble/bubble_platform.h"
#include "bubble/layout.h"

static_assert(sizeof(appkit_wchar) == sizeof(WCHAR));
static_assert(sizeof(bubble_hdc) == sizeof(HDC));

namespace {

HWND g_window = nullptr;
HINSTANCE g_instance = nullptr;
HBRUSH g_background = nullptr;  // #1F1F26
HFONT g_font = nullptr;
HWND g_label_en = nullptr;
HWND g_label_zh = nullptr;
std::int32_t g_green = 0;
bubble_span g_spans[BUBBLE_MAX_SPANS];
std::int32_t g_span_count = 0;
std::int32_t g_inside = 0;
std::int32_t g_flags = 0;
HHOOK g_focus_guard = nullptr;
// A drag by the caption: the pointer's and the window's screen position at
// the press.
bool g_dragging = false;
POINT g_drag_pointer{};
POINT g_drag_window{};

constexpr COLORREF kBorder = RGB(0x3A, 0x3A, 0x44);

COLORREF ToColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

int TextWidth(void* ctx, const appkit_wchar* s, std::int32_t n) {
  SIZE size{};
  if (!GetTextExtentPoint32W(static_cast<HDC>(ctx), s, n, &size)) return 0;
  return size.cx;
}

bubble::TextMeasure MeasureFor(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return bubble::TextMeasure{TextWidth, dc, static_cast<int>(tm.tmHeight + tm.tmExternalLeading)};
}

// The UTF-16 copy of a UTF-8 text (invalid sequences as U+FFFD), with its
// NUL; null when the conversion reports nothing or no buffer can be had.
wchar_t* ToWide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto* out = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(n) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n) <= 0) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// The line height of the text font (0 without a device context).
int LineHeight() {
  HDC dc = g_label_en ? GetDC(g_label_en) : nullptr;
  if (dc == nullptr) return 0;
  HGDIOBJ old_font = SelectObject(dc, g_font);
  const int height = MeasureFor(dc).line_height;
  SelectObject(dc, old_font);
  ReleaseDC(g_label_en, dc);
  return height;
}

HWND MakeLabel(int id) {
  HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_OWNERDRAW, 0, 0, 10, 10, g_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
  if (label) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
  return label;
}

void PaintBorder(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT rc;
    GetClientRect(window, &rc);
    HPEN pen = CreatePen(PS_SOLID, 1, kBorder);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    RoundRect(dc, 0, 0, rc.right, rc.bottom, 28, 28);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  EndPaint(window, &ps);
}

void DrawLabel(const DRAWITEMSTRUCT* d) {
  int len = GetWindowTextLengthW(d->hwndItem);
  auto* text = static_cast<wchar_t*>(std::malloc((static_cast<std::size_t>(len) + 1) * sizeof(wchar_t)));
  if (text == nullptr) return;
  text[0] = 0;
  GetWindowTextW(d->hwndItem, text, len + 1);
  FillRect(d->hDC, &d->rcItem, g_background);
  SetBkMode(d->hDC, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(d->hDC, g_font);
  const bool english = d->CtlID == BUBBLE_LABEL_EN;
  bubble_line_colour colour{english ? g_green : 0, english ? 1 : 0};
  // A label cut to fewer lines than its text draws only the lines that fit.
  bubble::VisibleLines visible{bubble_draw_line, &colour, d->rcItem.bottom - d->rcItem.top,
                               MeasureFor(d->hDC).line_height};
  bubble_layout_text(reinterpret_cast<bubble_hdc>(d->hDC), text, bubble::DrawVisibleLine, &visible, nullptr);
  SelectObject(d->hDC, old_font);
  std::free(text);
}

LRESULT HitTest(HWND window, WPARAM wparam, LPARAM lparam) {
  LRESULT hit = DefWindowProcW(window, WM_NCHITTEST, wparam, lparam);
  if (hit != HTCLIENT) return hit;
  POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(window, &pt);
  HWND child = ChildWindowFromPointEx(window, pt, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
  if (child != nullptr && child != window) {
    int id = GetDlgCtrlID(child);
    if (id != BUBBLE_LABEL_EN && id != BUBBLE_LABEL_ZH) return HTCLIENT;  // a button
  }
  return HTCAPTION;  // background and text: the user drags the bubble by them
}

// The bubble never takes the activation or the keyboard focus from the
// program the user types in. The no-activate style and the answer to
// WM_MOUSEACTIVATE keep clicks from activating it; but a push button takes
// the focus on its click, and Wine then moves the X input focus to the
// bubble. This hook of the UI thread refuses activation and focus to the
// bubble and its controls.
LRESULT CALLBACK FocusGuard(int code, WPARAM wparam, LPARAM lparam) {
  if (g_window != nullptr && (code == HCBT_ACTIVATE || code == HCBT_SETFOCUS)) {
    HWND target = reinterpret_cast<HWND>(wparam);
    if (target == g_window || (target != nullptr && GetAncestor(target, GA_ROOT) == g_window)) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Moves the window with the pointer since the press, without activating it.
void DragTo(HWND window) {
  const DWORD pos = GetMessagePos();
  const int x = g_drag_window.x + GET_X_LPARAM(pos) - g_drag_pointer.x;
  const int y = g_drag_window.y + GET_Y_LPARAM(pos) - g_drag_pointer.y;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

extern "C" {

void bubble_init(void) {
  if (g_window) return;
  g_instance = GetModuleHandleW(nullptr);
  if (g_background == nullptr) g_background = CreateSolidBrush(RGB(0x1F, 0x1F, 0x26));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The bubble changes size with every result: a resize repaints it whole,
  // or the old rounded border stays inside a larger bubble.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = bubble_wnd_proc;
  wc.hInstance = g_instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = g_background;
  wc.lpszClassName = L"NimbraBubble";
  RegisterClassExW(&wc);

  // WS_CLIPCHILDREN: the background erase must not paint over the buttons
  // (without it a grown bubble loses its close button and row buttons).
  g_window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                             L"NimbraBubble", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 10, 10, nullptr, nullptr, g_instance,
                             nullptr);
  if (g_window == nullptr) return;

  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  g_font = CreateFontW(-MulDiv(13, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       L"Segoe UI");
  g_label_en = MakeLabel(BUBBLE_LABEL_EN);
  g_label_zh = MakeLabel(BUBBLE_LABEL_ZH);
  if (g_focus_guard == nullptr) {
    g_focus_guard = SetWindowsHookExW(WH_CBT, FocusGuard, nullptr, GetCurrentThreadId());
  }
}

appkit_hwnd bubble_content_view(void) { return g_window; }

void bubble_show(const char* en, const char* zh, int32_t green, const bubble_span* spans, int32_t n,
                 double x, double y, double w, double h, double* out_w, double* out_h,
                 double* en_h, double* en_w, double* zh_h, double* zh_w) {
  (void)w;  // the anchor's width plays no part in the placement
  if (g_window == nullptr || en == nullptr) return;
  wchar_t* en16 = ToWide(en);
  if (en16 == nullptr) return;
  wchar_t* zh16 = nullptr;
  if (zh != nullptr && *zh != 0) zh16 = ToWide(zh);

  if (n > BUBBLE_MAX_SPANS) n = BUBBLE_MAX_SPANS;
  if (n < 0 || spans == nullptr) n = 0;
  g_green = green;
  g_span_count = n;
  for (std::int32_t i = 0; i < n; ++i) g_spans[i] = spans[i];
  std::fputs(bubble::SpanTraceLine(g_spans, n).c_str(), stderr);
  std::fflush(stderr);

  double ew = 0, eh = 0, cw = 0, ch = 0;
  bubble_measure_text(en16, &ew, &eh);
  if (zh16) bubble_measure_text(zh16, &cw, &ch);

  bubble::IntRect work{};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  POINT corner{static_cast<LONG>(std::trunc(x)), static_cast<LONG>(std::trunc(y))};
  if (GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &mi)) {
    work = {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  }
  // A text too tall for the work area is cut to the lines that fit; the
  // labels, the window and the results all take the cut heights.
  const bubble::TextHeights fit = bubble::FitTextHeights(eh, zh16 != nullptr, ch, LineHeight(), work);
  eh = fit.en;
  ch = fit.zh;
  const bubble::WindowPlace p = bubble::PlaceWindow(ew, eh, zh16 != nullptr, cw, ch, x, y, h, work);

  SetWindowTextW(g_label_en, en16);
  MoveWindow(g_label_en, 12, 28, static_cast<int>(std::trunc(ew)) + 4, static_cast<int>(std::trunc(eh)), TRUE);
  InvalidateRect(g_label_en, nullptr, TRUE);
  ShowWindow(g_label_en, SW_SHOW);
  if (zh16) {
    SetWindowTextW(g_label_zh, zh16);
    MoveWindow(g_label_zh, 12, static_cast<int>(std::trunc(eh + 28 + 4)), static_cast<int>(std::trunc(cw)) + 4,
               static_cast<int>(std::trunc(ch)), TRUE);
    InvalidateRect(g_label_zh, nullptr, TRUE);
    ShowWindow(g_label_zh, SW_SHOW);
  } else {
    ShowWindow(g_label_zh, SW_HIDE);
  }

  const int width = static_cast<int>(std::trunc(p.w)), height = static_cast<int>(std::trunc(p.h));
  SetWindowPos(g_window, HWND_TOPMOST, static_cast<int>(std::trunc(p.left)), static_cast<int>(std::trunc(p.top)),
               width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, 28, 28);
  if (region && !SetWindowRgn(g_window, region, TRUE)) DeleteObject(region);

  std::free(en16);
  std::free(zh16);
  if (out_w) *out_w = p.w;
  if (out_h) *out_h = p.h;
  if (en_h) *en_h = eh;
  if (en_w) *en_w = ew;
  if (zh_h) *zh_h = ch;
  if (zh_w) *zh_w = cw;
}

intptr_t APPKIT_CALLBACK bubble_wnd_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                         intptr_t lparam) {
  switch (message) {
    case WM_PAINT:
      PaintBorder(window);
      return 0;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (d->CtlID == BUBBLE_LABEL_EN || d->CtlID == BUBBLE_LABEL_ZH) {
        DrawLabel(d);
      } else {
        const appkit_rect rect{d->rcItem.left, d->rcItem.top, d->rcItem.right, d->rcItem.bottom};
        appkit_draw_item(d->hwndItem, static_cast<std::int32_t>(d->CtlID), d->itemState, d->hDC, &rect);
      }
      return 1;
    }
    case WM_NCHITTEST:
      return HitTest(window, wparam, lparam);
    case WM_MOUSEACTIVATE:
      // The no-activate style already keeps clicks from activating the
      // bubble on Windows; Wine needs this answer as well.
      return MA_NOACTIVATE;
    case WM_NCLBUTTONDOWN:
      // The background and the text answer as caption: the bubble is dragged
      // here rather than in the system's move loop, which would activate it.
      if (wparam == HTCAPTION) {
        RECT r{};
        GetWindowRect(window, &r);
        g_drag_window = POINT{r.left, r.top};
        g_drag_pointer = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        g_dragging = true;
        SetCapture(window);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (g_dragging) {
        DragTo(window);
        ReleaseCapture();  // ends the drag (WM_CAPTURECHANGED)
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      g_dragging = false;
      break;
    case WM_COMMAND:
      appkit_post_command(static_cast<std::int32_t>(LOWORD(wparam)));
      break;
    case WM_MOUSEMOVE: {
      if (g_dragging) {  // captured moves of a drag are not the pointer entering
        DragTo(window);
        return 0;
      }
      if (g_inside == 0) {
        g_inside = 1;
        g_flags |= BUBBLE_MOUSE_ENTERED;
      }
      TRACKMOUSEEVENT tme{};
      tme.cbSize = sizeof tme;
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = window;
      TrackMouseEvent(&tme);
      break;
    }
    case WM_MOUSELEAVE:
      g_inside = 0;
      g_flags |= BUBBLE_MOUSE_LEFT;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void bubble_set_alpha(double a) {
  if (g_window == nullptr) return;
  SetLayeredWindowAttributes(g_window, 0, static_cast<BYTE>(bubble::AlphaByte(a)), LWA_ALPHA);
}

void bubble_hide(void) {
  if (g_window == nullptr) return;
  ShowWindow(g_window, SW_HIDE);
  g_inside = 0;
  g_flags = 0;
}

int32_t bubble_visible(void) { return g_window != nullptr && IsWindowVisible(g_window) ? 1 : 0; }

int32_t bubble_mouse_inside(void) { return g_inside; }

int32_t bubble_mouse_flags(void) {
  std::int32_t v = g_flags;
  g_flags = 0;
  return v;
}

void bubble_measure_text(const appkit_wchar* text, double* width, double* height) {
  double w = 0, h = 0;
  HDC dc = g_label_en ? GetDC(g_label_en) : nullptr;
  if (dc) {
    HGDIOBJ old_font = SelectObject(dc, g_font);
    std::int32_t widest = 0;
    h = bubble_layout_text(reinterpret_cast<bubble_hdc>(dc), text, nullptr, nullptr, &widest);
    w = widest;
    SelectObject(dc, old_font);
    ReleaseDC(g_label_en, dc);
  }
  if (width) *width = w;
  if (height) *height = h;
}

int32_t bubble_layout_text(bubble_hdc dc, const appkit_wchar* text, bubble_line_fn line, void* data,
                           int32_t* widest) {
  return bubble::LayoutLines(dc, text, MeasureFor(reinterpret_cast<HDC>(dc)), line, data, widest);
}

void bubble_draw_line(bubble_hdc dc, const appkit_wchar* text, int32_t start, int32_t end, int32_t y,
                      void* data) {
  HDC hdc = reinterpret_cast<HDC>(dc);
  const auto* colour = static_cast<const bubble_line_colour*>(data);
  const bubble::TextMeasure m = MeasureFor(hdc);
  struct Ctx {
    HDC dc;
    const appkit_wchar* text;
  } ctx{hdc, text};
  bubble::LineWords(
      text, start, end, y, colour->green != 0, colour->english != 0, g_spans, g_span_count, m,
      [](void* c, std::int32_t ws, std::int32_t we, int x, int wy, std::uint32_t rgb) {
        auto* k = static_cast<Ctx*>(c);
        SetTextColor(k->dc, ToColorRef(rgb));
        TextOutW(k->dc, x, wy, k->text + ws, we - ws);
      },
      &ctx);
}

}  // extern "C"
