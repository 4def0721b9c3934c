// The Win32 layer's controls (owner-drawn buttons and check boxes, labels,
// edit fields, drop-down lists), their dark-theme painters and the QR image
// view (class "NimbraImage"). UI thread only.
#include <windows.h>
#include <uxtheme.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appkit/appkit_platform.h"
#include "appkit/appkit_windows_internal.h"
#include "appkit/rules.h"

// These checks pin the layer's own style and draw-format constants to the Win32 values. The style
// helpers in rules.h can then build style words without windows.h and still produce exactly what
// the controls receive. Any mismatch stops the build.
static_assert(appkit::kBsOwnerDraw == BS_OWNERDRAW && appkit::kBsPushLike == BS_PUSHLIKE &&
              appkit::kSsRight == SS_RIGHT && appkit::kSsCenterImage == SS_CENTERIMAGE &&
              appkit::kEsAutoHScroll == ES_AUTOHSCROLL && appkit::kEsPassword == ES_PASSWORD &&
              appkit::kCbsDropDown == CBS_DROPDOWN && appkit::kCbsDropDownList == CBS_DROPDOWNLIST &&
              appkit::kWsChild == WS_CHILD && appkit::kWsTabStop == WS_TABSTOP &&
              appkit::kWsVScroll == WS_VSCROLL && appkit::kWsVisible == WS_VISIBLE);
static_assert(appkit::kButtonTextFormat == (DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX) &&
              appkit::kCheckboxTextFormat == (DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX));

namespace {

// The counter behind automatic check box ids. Each appkit_create_checkbox uses one value, mapped
// through CheckboxIdFromCounter. IsCheckboxId later tests that id range to send the control's
// painting to the check box painter rather than the button painter.
std::int32_t g_checkbox_counter = appkit::kFirstCheckboxId;
// Fonts made by appkit_button_set_font_size, one per FontCacheIndex slot. Each is created on first
// use and then shared by every button of that size for the rest of the process.
HFONT g_font_cache[appkit::kFontCacheSize] = {};  // appkit_font_cache; entry 0 is the default font
bool g_image_class_registered = false;

// Every standard control starts as a child of the message-only window at 0, 0. Its id is passed as
// the menu handle, so notifications and draw requests carry that id. A null text gives an empty
// caption, and the wide copy is freed once the window exists.
HWND CreateControl(const wchar_t* cls, DWORD style, std::int32_t id, double w, double h, const char* text) {
  wchar_t* wide = text ? appkit_utf8_to_wide(text) : nullptr;
  HWND control = CreateWindowExW(0, cls, wide ? wide : L"", style, 0, 0, appkit::Trunc(w), appkit::Trunc(h),
                                 appkit_msg_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 appkit_instance, nullptr);
  std::free(wide);
  // Each new control gets the layer's default font; FontOf falls back to the same font when a
  // control reports none.
  if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(appkit_default_font), TRUE);
  return control;
}

// Writes a style word back when it changed, and lets the frame follow.
void UpdateStyle(HWND control, DWORD style) {
  DWORD old = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  // An unchanged style returns early, which avoids a frame recalculation and redraw for nothing.
  if (old == style) return;
  SetWindowLongW(control, GWL_STYLE, static_cast<LONG>(style));
  // A changed style only reaches the frame after SWP_FRAMECHANGED; the other flags keep position,
  // size and z-order as they are.
  SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

DWORD StyleOf(HWND control) { return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)); }

// UTF-16 units into the caller's buffer as UTF-8, cut at the last whole
// character that fits before the NUL. A pair split by the read's own limit
// loses its first half.
std::int32_t CopyOut(const wchar_t* units, int n, char* buffer, std::int32_t size, bool cut_by_limit) {
  // The buffer is emptied first so that every early return leaves an empty string. Both callers
  // have already checked that size is at least 1.
  buffer[0] = 0;
  // Only when the read hit its limit can a trailing high surrogate have lost its low half.
  // Dropping that unit keeps a lone half out of the conversion.
  if (cut_by_limit && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  if (n <= 0) return 0;
  // The first call measures the UTF-8 length and the second converts. A different byte count from
  // the second call is treated as failure and yields 0.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, units, n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return 0;
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, units, n, text.data(), bytes, nullptr, nullptr) != bytes) return 0;
  // At most size - 1 bytes are kept, leaving room for the NUL, and the cut falls on a character
  // boundary. With size 4 and text "aé€", "aé" (3 bytes) is kept and the 3-byte "€" is dropped.
  std::size_t keep = appkit::Utf8FitLength(text, static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), keep);
  buffer[keep] = 0;
  return static_cast<std::int32_t>(keep);
}

HFONT FontOf(HWND control) {
  // WM_GETFONT gives null for a control that never received a font.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font ? font : appkit_default_font;
}

// The control's text as the painters draw it: at most 255 units.
void DrawControlText(HDC dc, HWND control, RECT r, UINT format) {
  // The previous font is put back afterwards because the DC belongs to the paint request.
  HGDIOBJ old_font = SelectObject(dc, FontOf(control));
  wchar_t text[appkit::kPaintTextUnits + 1];
  // Captions longer than the limit are painted cut. An empty caption gives 0, so nothing is drawn.
  int n = GetWindowTextW(control, text, appkit::kPaintTextUnits + 1);
  if (n > 0) DrawTextW(dc, text, n, &r, format);
  SelectObject(dc, old_font);
}

using appkit::ImageRecord;  // appkit_image

}  // namespace

extern "C" {

// --- Controls ---

appkit_hwnd appkit_create_button(double, double, double w, double h, const char* title, int32_t tag, int) {
  // The position arguments are ignored here, and so is the default-button flag. The tag becomes
  // the control id, which the painter uses to choose the button's look.
  return CreateControl(L"BUTTON", appkit::ButtonStyle(), tag, w, h, title);
}

appkit_hwnd appkit_create_checkbox(double, double, double w, double h, const char* title) {
  std::int32_t id = appkit::CheckboxIdFromCounter(g_checkbox_counter);
  g_checkbox_counter += 1;
  // Check boxes get the same owner-drawn button style as push buttons; only their id tells
  // appkit_draw_item to paint them as check boxes.
  return CreateControl(L"BUTTON", appkit::ButtonStyle(), id, w, h, title);
}

appkit_hwnd appkit_create_label(double, double, double w, double h, const char* text) {
  return CreateControl(L"STATIC", appkit::LabelStyle(), 0, w, h, text);
}

appkit_hwnd appkit_create_textfield(double, double, double w, double h, const char* text, int secure) {
  return CreateControl(L"EDIT", appkit::TextFieldStyle(secure != 0), 0, w, h, text);
}

appkit_hwnd appkit_create_popup(double, double, double w, double h, int32_t tag) {
  // A combo box's window height includes its drop-down list. Creating it six times taller gives
  // the open list room, while the closed box keeps its usual height.
  HWND control = CreateControl(L"COMBOBOX", appkit::PopupStyle(tag), tag, w, 6 * h, nullptr);
  if (control) SetWindowTheme(control, L"DarkMode_Explorer", nullptr);
  return control;
}

void appkit_button_set_frame(appkit_hwnd control, double x, double y, double w, double h) {
  appkit_place_view(control, x, y, w, h);
}

// A button's title is its window text, so the text-field setter does the work, including the null
// checks.
void appkit_button_set_title(appkit_hwnd control, const char* title) { appkit_textfield_set(control, title); }

void appkit_button_set_state(appkit_hwnd control, int on) {
  // The toggle state is what appkit_toggle_on reports to the painters. It decides the look of tabs
  // and the check mark.
  if (control) appkit_set_toggle_state(control, on);
}

void appkit_button_set_bezel_style(appkit_hwnd control, int32_t style) {
  // BezelStyleBits derives the new word from the current style; UpdateStyle writes it only if it
  // differs.
  if (control) UpdateStyle(control, appkit::BezelStyleBits(StyleOf(control), style));
}

void appkit_button_set_font_size(appkit_hwnd control, double size) {
  // A negative index marks a size FontCacheIndex rejects. Such sizes, like a null control, leave
  // the font unchanged.
  int n = appkit::FontCacheIndex(size);
  if (control == nullptr || n < 0) return;
  // Entry 0 is filled lazily because appkit_default_font exists only after initialisation. A size
  // that maps to 0 therefore restores the default font.
  if (g_font_cache[0] == nullptr) g_font_cache[0] = appkit_default_font;
  if (g_font_cache[n] == nullptr) {
    // The height is computed from the point size and the DPI at first use. A cached font keeps
    // that height afterwards.
    g_font_cache[n] = CreateFontW(appkit::FontHeight(n, appkit_screen_dpi()), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                  FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    // On failure the slot stays empty, so the next call for this size tries again, and the control
    // keeps its current font.
    if (g_font_cache[n] == nullptr) return;
  }
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_font_cache[n]), TRUE);
}

int appkit_checkbox_state(appkit_hwnd control) { return appkit_toggle_on(control); }

void appkit_checkbox_set_state(appkit_hwnd control, int on) {
  if (control) appkit_set_toggle_state(control, on);
}

int32_t appkit_textfield_get(appkit_hwnd control, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (control == nullptr) return 0;
  std::vector<wchar_t> units(appkit::kFieldBufferBytes);
  // A return of one unit less than the buffer means the text filled it and may continue. Only then
  // can a trailing surrogate be an orphan of the cut.
  int n = GetWindowTextW(control, units.data(), appkit::kFieldBufferBytes);
  return CopyOut(units.data(), n, buffer, size, n == appkit::kFieldBufferBytes - 1);
}

void appkit_textfield_set(appkit_hwnd control, const char* text) {
  if (control == nullptr) return;
  wchar_t* wide = appkit_utf8_to_wide(text);
  if (wide == nullptr) return;
  SetWindowTextW(control, wide);
  std::free(wide);
}

void appkit_textfield_set_editable(appkit_hwnd control, int editable) {
  // EM_SETREADONLY takes the read-only flag, which is the inverse of editable.
  if (control) SendMessageW(control, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
}

void appkit_label_set_alignment(appkit_hwnd control, int32_t alignment) {
  if (control) UpdateStyle(control, appkit::AlignmentBits(StyleOf(control), alignment));
}

void appkit_popup_add_item(appkit_hwnd control, const char* text) {
  if (control == nullptr) return;
  wchar_t* wide = appkit_utf8_to_wide(text);
  if (wide == nullptr) return;
  SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
  std::free(wide);
}

void appkit_popup_remove_all(appkit_hwnd control) {
  if (control) SendMessageW(control, CB_RESETCONTENT, 0, 0);
}

void appkit_popup_set_editable(appkit_hwnd control, int editable) {
  if (control) UpdateStyle(control, appkit::PopupEditableBits(StyleOf(control), editable != 0));
}

int32_t appkit_popup_index(appkit_hwnd control) {
  if (control == nullptr) return -1;
  // With no selection CB_GETCURSEL returns CB_ERR, which is -1.
  return static_cast<int32_t>(SendMessageW(control, CB_GETCURSEL, 0, 0));
}

void appkit_popup_select(appkit_hwnd control, int32_t index) {
  if (control) SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(index)), 0);
}

int32_t appkit_popup_get(appkit_hwnd control, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (control == nullptr) return 0;
  // An editable popup's text lives in its edit box, which the combo's window text returns, so the
  // text-field reader applies.
  if (appkit::PopupIsEditable(StyleOf(control))) return appkit_textfield_get(control, buffer, size);
  LRESULT index = SendMessageW(control, CB_GETCURSEL, 0, 0);
  if (index < 0) return 0;
  // The length excludes the NUL, so the allocation adds one unit for it.
  LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return 0;
  auto* item = static_cast<wchar_t*>(std::malloc((static_cast<std::size_t>(length) + 1) * sizeof(wchar_t)));
  if (item == nullptr) return 0;
  LRESULT got = SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item));
  // The item is read whole, so no limit cut needs undoing. A CB_ERR result gives an empty string.
  std::int32_t n = got > 0 ? CopyOut(item, static_cast<int>(got), buffer, size, false) : 0;
  std::free(item);
  return n;
}

void appkit_popup_set(appkit_hwnd control, const char* text) {
  if (control == nullptr) return;
  wchar_t* wide = appkit_utf8_to_wide(text);
  if (wide == nullptr) return;
  if (appkit::PopupIsEditable(StyleOf(control))) {
    SetWindowTextW(control, wide);
  } else {
    // A start index of -1 searches the whole list for the first item beginning with the text,
    // ignoring case. With no match the selection stays unchanged.
    SendMessageW(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide));
  }
  std::free(wide);
}

void appkit_control_set_hidden(appkit_hwnd control, int hidden) {
  if (control) ShowWindow(control, hidden ? SW_HIDE : SW_SHOW);
}

// --- Painting ---

void appkit_draw_item(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc dc, const appkit_rect* rect) {
  // Every owner-drawn control of the layer comes through here. Ids in the check box range go to
  // the check box painter and all others to the button painter.
  if (dc == nullptr || rect == nullptr || control == nullptr) return;
  if (appkit::IsCheckboxId(id)) {
    appkit_draw_checkbox(control, state, dc, rect);
  } else {
    appkit_draw_button(control, id, state, dc, rect);
  }
}

void appkit_draw_button(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc dc, const appkit_rect* rect) {
  RECT r{rect->left, rect->top, rect->right, rect->bottom};
  // The look is chosen from the id and the toggle state, then the colours from the draw state.
  appkit::ButtonColours c = appkit::ColoursFor(appkit::LookFor(id, appkit_toggle_on(control) != 0), state);
  HBRUSH brush = CreateSolidBrush(appkit::ToColorref(c.fill));
  HPEN pen = CreatePen(PS_SOLID, 1, appkit::ToColorref(c.border));
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The corner rounding grows with the screen DPI.
  int d = appkit::CornerDiameter(appkit_screen_dpi());
  RoundRect(dc, r.left, r.top, r.right, r.bottom, d, d);
  // The old objects are selected back before the pen and brush are deleted, since GDI objects
  // still selected into a DC cannot be deleted.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
  // A transparent background lets the caption sit on the rounded fill without a box behind it.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, appkit::ToColorref(c.text));
  DrawControlText(dc, control, r, appkit::kButtonTextFormat);
}

void appkit_draw_checkbox(appkit_hwnd control, uint32_t state, appkit_hdc dc, const appkit_rect* rect) {
  RECT r{rect->left, rect->top, rect->right, rect->bottom};
  std::int32_t edge = appkit::BoxEdge(appkit_screen_dpi());
  HBRUSH background = CreateSolidBrush(appkit::ToColorref(appkit::kColourWindow));
  // The whole item is cleared to the window colour first, because owner drawing starts from
  // whatever was there.
  FillRect(dc, &r, background);
  DeleteObject(background);
  appkit::BoxRect b = appkit::CheckboxBox(r.left, r.top, r.bottom, edge);
  bool on = appkit_toggle_on(control) != 0;
  // When on, both fill and border use the accent colour. When off, the face colour is used, with a
  // border chosen by the draw state.
  HBRUSH fill = CreateSolidBrush(appkit::ToColorref(on ? appkit::kColourAccent : appkit::kColourFace));
  HPEN border = CreatePen(PS_SOLID, 1,
                          appkit::ToColorref(on ? appkit::kColourAccent : appkit::CheckboxBorder(state)));
  HGDIOBJ old_brush = SelectObject(dc, fill);
  HGDIOBJ old_pen = SelectObject(dc, border);
  RoundRect(dc, b.left, b.top, b.right, b.bottom, appkit::kCheckboxCorner, appkit::kCheckboxCorner);
  // The mark pen exists only when the box is on; it is deleted after the old pen is selected back.
  HPEN mark_pen = nullptr;
  if (on) {
    mark_pen = CreatePen(PS_SOLID, 2, appkit::ToColorref(appkit::kColourWhite));
    SelectObject(dc, mark_pen);
    appkit::CheckMark m = appkit::CheckMarkFor(b);
    POINT points[3] = {{m.a.x, m.a.y}, {m.b.x, m.b.y}, {m.c.x, m.c.y}};
    Polyline(dc, points, 3);
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  if (mark_pen) DeleteObject(mark_pen);
  DeleteObject(border);
  DeleteObject(fill);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, appkit::ToColorref(appkit::kColourText));
  RECT label = r;
  // The label starts past the box edge plus a fixed gap.
  label.left = r.left + edge + appkit::kCheckboxLabelGap;
  DrawControlText(dc, control, label, appkit::kCheckboxTextFormat);
}

// --- The image view ---

appkit_hwnd appkit_create_image_view(double, double, double w, double h, const unsigned char* pixels,
                                     int32_t width, int32_t height) {
  if (!g_image_class_registered) {
    g_image_class_registered = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = appkit_image_view_proc;
    wc.hInstance = appkit_instance;
    wc.lpszClassName = L"NimbraImage";
    RegisterClassExW(&wc);
  }
  // No id is given, so the view sends no commands. It stays under the message-only window until it
  // is added to a window.
  HWND view = CreateWindowExW(0, L"NimbraImage", nullptr, WS_CHILD, 0, 0, appkit::Trunc(w), appkit::Trunc(h),
                              appkit_msg_window, nullptr, appkit_instance, nullptr);
  if (view) appkit_image_store_pixels(view, pixels, width, height);
  return view;
}

void appkit_image_view_set_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                                  int32_t height) {
  if (control) appkit_image_store_pixels(control, pixels, width, height);
}

void appkit_image_store_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                               int32_t height) {
  if (control == nullptr) return;
  // Each view keeps a record in its user data, created on first store. calloc zeroes it, so until
  // pixels arrive it holds a null pointer and zero sizes, and painting shows only the background.
  auto* record = reinterpret_cast<ImageRecord*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  if (record == nullptr) {
    record = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
    if (record == nullptr) return;
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  }
  appkit::StoreImagePixels(record, pixels, width, height);
  // Invalidating with erase makes the next paint show the new image.
  InvalidateRect(control, nullptr, TRUE);
}

intptr_t APPKIT_CALLBACK appkit_image_view_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                                intptr_t lparam) {
  auto* record = reinterpret_cast<ImageRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(appkit::ToColorref(appkit::kColourWindow));
    FillRect(dc, &client, background);
    DeleteObject(background);
    // Without a stored image only the background is painted.
    if (record && record->pixels && record->width > 0 && record->height > 0) {
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bi.bmiHeader.biWidth = record->width;
      // Thirty-two bits with BI_RGB reads each pixel as blue, green, red and one unused byte,
      // matching qrPixels' layout.
      bi.bmiHeader.biHeight = -record->height;  // rows from the top
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      // COLORONCOLOR drops rows and columns instead of blending them, so stretched modules stay
      // pure black or white.
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, record->width, record->height,
                    record->pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window, &ps);
    return 0;
  }
  // WM_NCDESTROY is the window's last message. The record and its pixels are freed here, and the
  // pointer is cleared so nothing reads them afterwards.
  if (message == WM_NCDESTROY && record != nullptr) {
    std::free(record->pixels);
    std::free(record);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // extern "C"
