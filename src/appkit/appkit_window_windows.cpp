// The Win32 layer's own top-level windows (class "NimbraWindow"), the
// placement of controls, the toggle list and the window procedure that turns
// the controls' notifications into event bits. UI thread only.
#include <windows.h>
#include <dwmapi.h>

#include <cstdlib>

#include "appkit/appkit_platform.h"
#include "appkit/appkit_windows_internal.h"
#include "appkit/rules.h"

// The window procedure casts &rcItem to appkit_rect, which is only valid while the two layouts
// match. These asserts also tie the appkit:: constants that the rule functions compare against to
// their Win32 values.
static_assert(sizeof(appkit_rect) == sizeof(RECT));
static_assert(appkit::kWmClose == WM_CLOSE && appkit::kWmCommand == WM_COMMAND &&
              appkit::kWmDrawItem == WM_DRAWITEM && appkit::kWmCtlColorEdit == WM_CTLCOLOREDIT &&
              appkit::kWmCtlColorListBox == WM_CTLCOLORLISTBOX &&
              appkit::kWmCtlColorStatic == WM_CTLCOLORSTATIC && appkit::kWmPaint == WM_PAINT &&
              appkit::kWmNcDestroy == WM_NCDESTROY);
static_assert(appkit::kOdsSelected == ODS_SELECTED && appkit::kOdsHotLight == ODS_HOTLIGHT &&
              appkit::kBnClicked == BN_CLICKED && appkit::kCbnSelChange == CBN_SELCHANGE);

namespace {

// appkit_toggle_list: one record per control whose state was ever set,
// pushed at the head, never removed.
struct Toggle {
  HWND control;
  // Always 1 or 0, because appkit_set_toggle_state normalises the value it stores.
  std::int32_t on;
  Toggle* next;
};
Toggle* g_toggles = nullptr;

// Linear walk from the newest record, returning the first match. appkit_set_toggle_state looks a
// handle up before pushing, so each handle has at most one record.
Toggle* FindToggle(HWND control) {
  for (Toggle* t = g_toggles; t; t = t->next) {
    if (t->control == control) return t;
  }
  return nullptr;
}

// The window a control sits in: up through the child windows to the first
// that is not a child (the message-only window for a control not yet
// adopted; the drop-down of a list, which is no child, is its own).
HWND RootOf(HWND control) {
  HWND h = control;
  // The walk stops after 64 levels and returns null. appkit_forward_adopted treats null as nothing
  // to forward.
  for (int depth = 0; h && depth < 64; ++depth) {
    if ((GetWindowLongW(h, GWL_STYLE) & WS_CHILD) == 0) return h;
    h = GetAncestor(h, GA_PARENT);
  }
  return nullptr;
}

}  // namespace

// Returns 0 when no screen DC can be had. appkit_scale_for_dpi passes that 0 on to ScaleForDpi
// unchanged.
int appkit_screen_dpi(void) {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi;
}

// A null control, or one never given a state, counts as off.
int appkit_toggle_on(HWND control) {
  Toggle* t = control ? FindToggle(control) : nullptr;
  return t && t->on ? 1 : 0;
}

// Returns true with the answer in *answer when the message has been handled here. Returns false
// when the caller must handle it itself.
bool appkit_forward_adopted(HWND self, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* answer) {
  HWND control = nullptr;
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
      // For these messages lParam carries the sending control's handle.
      control = reinterpret_cast<HWND>(lparam);
      break;
    case WM_DRAWITEM:
      // For WM_DRAWITEM the handle is inside the DRAWITEMSTRUCT; a null lParam leaves control
      // null.
      if (lparam) control = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem;
      break;
    default:
      return false;
  }
  HWND root = control ? RootOf(control) : nullptr;
  // Forwarding happens only when the control's root is some other window. If root == self, the
  // message is already at its own window, and forwarding would send it back here. If root ==
  // control, the control is itself top-level, such as a list's drop-down.
  if (root != nullptr && root != self && root != control) {
    *answer = SendMessageW(root, message, wparam, lparam);
    return true;
  }
  // The two colour messages still need a brush when nothing was forwarded, so the layer's window
  // procedure supplies one. Every other message returns false and reaches DefWindowProcW in the
  // caller.
  if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX) {
    // A list's drop-down has no adopted parent to find: the answer is the
    // same for every window of the layer.
    *answer = appkit_window_proc(self, message, wparam, lparam);
    return true;
  }
  return false;
}

extern "C" {

appkit_hwnd appkit_create_window(double w, double h, const char* title) {
  // A caption with close and minimise boxes but no sizing border or maximise box, so the size set
  // here stays fixed.
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // w and h give the client area (Trunc'd). AdjustWindowRectEx grows the rectangle by the frame
  // and caption, so the outer size passed to CreateWindowExW leaves exactly that client area.
  RECT r{0, 0, appkit::Trunc(w), appkit::Trunc(h)};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  wchar_t* text = appkit_utf8_to_wide(title);
  // A null title, or one whose conversion fails, gives an empty caption.
  HWND window = CreateWindowExW(0, L"NimbraWindow", text ? text : L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, appkit_instance,
                                nullptr);
  std::free(text);
  BOOL dark = TRUE;  // DWMWA_USE_IMMERSIVE_DARK_MODE; older systems ignore it
  // The result is ignored; when window is null the call simply fails.
  DwmSetWindowAttribute(window, 20, &dark, sizeof dark);
  return window;
}

void appkit_window_show(appkit_hwnd window) {
  // Records the window that was in front, for appkit_app_deactivate to hand the foreground back to
  // later. This runs before the null check. If this window is already in front, the earlier record
  // is kept.
  HWND front = GetForegroundWindow();
  if (front != nullptr && front != window) appkit_prev_foreground = front;
  if (window == nullptr) return;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);
}

void appkit_center_on_mouse_screen(appkit_hwnd window) {
  if (window == nullptr) return;
  POINT pt{};
  GetCursorPos(&pt);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi);
  RECT wr{};
  GetWindowRect(window, &wr);
  // CenterIn gets the work area of the monitor under the pointer (or the nearest monitor) and the
  // window's outer size. It returns the top-left corner; the size is left as it is.
  appkit::Point at = appkit::CenterIn(mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom,
                                      wr.right - wr.left, wr.bottom - wr.top);
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void appkit_window_close(appkit_hwnd window) {
  // Only hides the window, so it and its controls survive for the next appkit_window_show.
  if (window) ShowWindow(window, SW_HIDE);
}

void appkit_window_orderout(appkit_hwnd window) { appkit_window_close(window); }

int appkit_window_visible(appkit_hwnd window) { return window && IsWindowVisible(window) ? 1 : 0; }

void appkit_add_subview(appkit_hwnd window, appkit_hwnd control, double x, double y, double w, double h) {
  if (control == nullptr) return;
  // Reparents before placing, because appkit_place_view needs the parent's client height. It also
  // returns early for a control that has no parent.
  SetParent(control, window);
  appkit_place_view(control, x, y, w, h);
  ShowWindow(control, SW_SHOW);
}

void appkit_make_first_responder(appkit_hwnd, appkit_hwnd control) { SetFocus(control); }

int32_t appkit_scale_for_dpi(double v) { return appkit::ScaleForDpi(v, appkit_screen_dpi()); }

void appkit_place_view(appkit_hwnd control, double x, double y, double w, double h) {
  if (control == nullptr) return;
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  RECT client{};
  GetClientRect(parent, &client);
  // Frames use a bottom-left origin. PlaceFrame gets the parent's client height to turn y into the
  // top-left coordinates that MoveWindow takes.
  appkit::Placement at = appkit::PlaceFrame(x, y, w, h, client.bottom);
  MoveWindow(control, at.left, at.top, at.width, at.height, TRUE);
}

void appkit_set_toggle_state(appkit_hwnd control, int on) {
  Toggle* t = FindToggle(control);
  if (t == nullptr) {
    // The record is created on first use and never freed. If calloc fails, the state is not kept
    // and the control is not repainted.
    t = static_cast<Toggle*>(std::calloc(1, sizeof(Toggle)));
    if (t == nullptr) return;
    t->control = control;
    t->next = g_toggles;
    g_toggles = t;
  }
  t->on = on ? 1 : 0;
  // Repaints the whole control so its owner-draw code reads the new state through
  // appkit_toggle_on.
  InvalidateRect(control, nullptr, TRUE);
}

intptr_t APPKIT_CALLBACK appkit_window_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                            intptr_t lparam) {
  switch (message) {
    case WM_CLOSE:
      // Closing only hides, matching appkit_window_close, so the same window can be shown again.
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (d) {
        appkit_draw_item(d->hwndItem, static_cast<int32_t>(d->CtlID), d->itemState, d->hDC,
                         reinterpret_cast<const appkit_rect*>(&d->rcItem));
      }
      // Tells the system the item was drawn, even when lParam was null.
      return 1;
    }
    case WM_COMMAND: {
      auto id = static_cast<std::int32_t>(LOWORD(wparam));
      int code = HIWORD(wparam);
      // ActionForCommand decides from the control id and notification code. A check box's state is
      // flipped here in the toggle list. An id that becomes an event bit goes through
      // appkit_post_command.
      switch (appkit::ActionForCommand(id, code)) {
        case appkit::CommandAction::FlipCheckbox:
          if (HWND box = GetDlgItem(window, id)) appkit_set_toggle_state(box, appkit_toggle_on(box) ? 0 : 1);
          break;
        case appkit::CommandAction::Post:
          appkit_post_command(id);
          break;
        case appkit::CommandAction::None:
          break;
      }
      // After handling, WM_COMMAND still reaches DefWindowProcW.
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, appkit::ToColorref(appkit::kColourFace));
      SetTextColor(dc, appkit::ToColorref(appkit::kColourText));
      // Edit fields and lists get the control brush with a matching background colour. Static text
      // below is drawn transparently over the window brush.
      return reinterpret_cast<LRESULT>(appkit_control_brush);
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, appkit::ToColorref(appkit::kColourText));
      return reinterpret_cast<LRESULT>(appkit_window_brush);
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // extern "C"
