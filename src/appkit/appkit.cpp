/*
 * Wraps the platform's C calls in C++ types: strings go out as C strings, integer results become
 * bools, and control handles live in small records. Each New function asks the platform for a
 * control and stores the handle with its frame; Window::AddSubview then places the control at that
 * stored frame and marks the window as its parent. Text is read back through a fixed buffer, and
 * the QR view renders its text into a square bitmap whose edge follows the display scale.
 */
#include "appkit/appkit.h"

#include <string_view>

#include "qr/qr.h"

#include "appkit/appkit_platform.h"
#include "appkit/rules.h"

namespace appkit {

// Each string goes to the platform as a NUL-terminated copy made for the call
// (std::string::c_str); the platform sees it up to its first NUL byte.

void InitApplication() { appkit_init_application(); }

// The platform reports success as any nonzero value.
bool RegisterHotkey() { return appkit_register_hotkey() != 0; }

bool InitInputMonitor() { return appkit_init_input_monitor() != 0; }

bool ConsumeInputActivity() { return appkit_input_activity() != 0; }

int PollEvents() { return appkit_poll_events(); }

void Deactivate() { appkit_app_deactivate(); }

bool InitStatusBar() {
  // A tray picture that does not decode fails the call before the platform is asked for a status
  // item.
  auto picture = DecodeTrayPicture(TrayPictureBase64());
  if (!picture) return false;
  return appkit_status_init(picture->data(), static_cast<std::int32_t>(picture->size())) != 0;
}

void CopyToPasteboard(const std::string& s) { appkit_copy_to_pasteboard(s.c_str()); }

std::string ClipboardString() { return TakePlatformString(appkit_pasteboard_string()); }

int ClipboardChangeCount() { return appkit_pasteboard_change_count(); }

void PasteText(const std::string& s) { appkit_paste_text(s.c_str()); }

void OpenURL(const std::string& url) {
  // The check looks at the same text the platform will receive, the part before the first NUL, so
  // bytes after a NUL cannot slip past it.
  if (!IsWebURL(CutAtNul(url))) return;
  appkit_open_url(url.c_str());
}

bool ConfirmDialog(const std::string& title, const std::string& message, const std::string& ok,
                   const std::string& cancel) {
  // Only a result of 1 means the first button; every other result, errors included, counts as the
  // second.
  return appkit_confirm_dialog(title.c_str(), message.c_str(), ok.c_str(), cancel.c_str()) == 1;
}

// --- Windows ---

void Window::Show() { appkit_window_show(hwnd); }
void Window::CenterOnMouseScreen() { appkit_center_on_mouse_screen(hwnd); }
void Window::Close() { appkit_window_close(hwnd); }
void Window::OrderOut() { appkit_window_orderout(hwnd); }
bool Window::Visible() const { return appkit_window_visible(hwnd) != 0; }
void Window::MakeFirstResponder(const Handle& control) {
  appkit_make_first_responder(hwnd, control.hwnd);
}

namespace {
// The control is placed at the frame kept in its record, so that frame must be set before it is
// added.
void Adopt(Window& window, Handle& v) {
  v.parent = &window;
  appkit_add_subview(window.hwnd, v.hwnd, v.x, v.y, v.w, v.h);
}
}  // namespace

void Window::AddSubview(Button& v) { Adopt(*this, v); }
void Window::AddSubview(TextField& v) { Adopt(*this, v); }
void Window::AddSubview(Label& v) { Adopt(*this, v); }
void Window::AddSubview(Popup& v) { Adopt(*this, v); }
void Window::AddSubview(Checkbox& v) { Adopt(*this, v); }
void Window::AddSubview(ImageView& v) {
  // A control without a handle is skipped and its parent stays unset.
  if (v.hwnd == nullptr) return;  // its control could not be made
  Adopt(*this, v);
}

// The record keeps the requested size; the handle is whatever the platform returns.
Window NewWindow(double w, double h, const std::string& title) {
  Window win;
  win.hwnd = appkit_create_window(w, h, title.c_str());
  win.w = w;
  win.h = h;
  return win;
}

// Wraps an existing platform window; the size fields are not filled.
Window NewHandle(appkit_hwnd window) {
  Window win;
  win.hwnd = window;
  return win;
}

// --- Controls ---

namespace {
// Keeping the frame in the record lets later layout read it without asking the platform.
template <typename T>
T Record(appkit_hwnd hwnd, double x, double y, double w, double h) {
  T r;
  r.hwnd = hwnd;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  return r;
}

// The record's hidden flag is updated along with the control, so it stays in step with what is
// shown.
void SetHiddenOf(Handle& v, bool hidden) {
  v.hidden = hidden;
  appkit_control_set_hidden(v.hwnd, hidden ? 1 : 0);
}

// Reads a field through a platform function that fills an 8192-byte buffer.
std::string ReadField(int32_t (*get)(appkit_hwnd, char*, int32_t), appkit_hwnd hwnd) {
  char buffer[kFieldBufferBytes];
  // A zero first byte yields an empty string when the platform writes nothing.
  buffer[0] = 0;
  get(hwnd, buffer, kFieldBufferBytes);
  // The last byte is forced to NUL so the copy stops inside the buffer even if it was filled; the
  // result holds at most kFieldBufferBytes - 1 bytes, cut at the first NUL.
  buffer[kFieldBufferBytes - 1] = 0;
  return std::string(buffer);
}
}  // namespace

Button NewButton(double x, double y, double w, double h, const std::string& title, int tag,
                 bool isDefault) {
  return Record<Button>(
      appkit_create_button(x, y, w, h, title.c_str(), static_cast<int32_t>(tag), isDefault ? 1 : 0),
      x, y, w, h);
}

Checkbox NewCheckbox(double x, double y, double w, double h, const std::string& title) {
  return Record<Checkbox>(appkit_create_checkbox(x, y, w, h, title.c_str()), x, y, w, h);
}

Label NewLabel(double x, double y, double w, double h, const std::string& text) {
  return Record<Label>(appkit_create_label(x, y, w, h, text.c_str()), x, y, w, h);
}

TextField NewTextField(double x, double y, double w, double h, const std::string& text, bool secure) {
  return Record<TextField>(appkit_create_textfield(x, y, w, h, text.c_str(), secure ? 1 : 0), x, y, w,
                           h);
}

Popup NewPopup(double x, double y, double w, double h, int tag) {
  return Record<Popup>(appkit_create_popup(x, y, w, h, static_cast<int32_t>(tag)), x, y, w, h);
}

// The record is updated before the platform call so that later layout sees the new frame.
void Button::SetFrame(double nx, double ny, double nw, double nh) {
  x = nx;
  y = ny;
  w = nw;
  h = nh;
  appkit_button_set_frame(hwnd, nx, ny, nw, nh);
}
void Button::SetTitle(const std::string& title) { appkit_button_set_title(hwnd, title.c_str()); }
void Button::SetState(bool on) { appkit_button_set_state(hwnd, on ? 1 : 0); }
void Button::SetBezelStyle(int style) {
  appkit_button_set_bezel_style(hwnd, static_cast<int32_t>(style));
}
void Button::SetFontSize(double size) { appkit_button_set_font_size(hwnd, size); }
void Button::SetHidden(bool hide) { SetHiddenOf(*this, hide); }

bool Checkbox::State() const { return appkit_checkbox_state(hwnd) != 0; }
void Checkbox::SetState(bool on) { appkit_checkbox_set_state(hwnd, on ? 1 : 0); }
void Checkbox::SetHidden(bool hide) { SetHiddenOf(*this, hide); }

std::string TextField::String() const { return ReadField(appkit_textfield_get, hwnd); }
void TextField::SetString(const std::string& s) { appkit_textfield_set(hwnd, s.c_str()); }
void TextField::SetEditable(bool editable) { appkit_textfield_set_editable(hwnd, editable ? 1 : 0); }
void TextField::SetHidden(bool hide) { SetHiddenOf(*this, hide); }

void Label::SetString(const std::string& s) { appkit_textfield_set(hwnd, s.c_str()); }
void Label::SetAlignment(int a) { appkit_label_set_alignment(hwnd, static_cast<int32_t>(a)); }
void Label::SetHidden(bool hide) { SetHiddenOf(*this, hide); }

void Popup::AddItem(const std::string& s) { appkit_popup_add_item(hwnd, s.c_str()); }
void Popup::RemoveAllItems() { appkit_popup_remove_all(hwnd); }
void Popup::SetEditable(bool editable) { appkit_popup_set_editable(hwnd, editable ? 1 : 0); }
int Popup::Index() const { return appkit_popup_index(hwnd); }
void Popup::SelectIndex(int i) { appkit_popup_select(hwnd, static_cast<int32_t>(i)); }
std::string Popup::String() const { return ReadField(appkit_popup_get, hwnd); }
void Popup::SetString(const std::string& s) { appkit_popup_set(hwnd, s.c_str()); }
void Popup::SetHidden(bool hide) { SetHiddenOf(*this, hide); }

// --- The QR image view ---

std::optional<std::vector<std::uint8_t>> qrPixels(const std::string& text, int size) {
  // Empty text or a size of zero or less gives no bitmap, and so does text the encoder cannot fit.
  if (text.empty() || size <= 0) return std::nullopt;
  auto matrix = qr::Encode(text);
  if (!matrix) return std::nullopt;
  return RenderModules(matrix->modules, matrix->size, size);
}

int qrPixelSize(double w) {
  // The width is scaled for the display; an edge below 8 pixels is raised to 8, so a scaled width
  // of 5 gives 8.
  int scaled = appkit_scale_for_dpi(w);
  return scaled > 8 ? scaled : 8;
}

ImageView NewImageView(double x, double y, double w, double h, const std::string& text) {
  int edge = qrPixelSize(w);
  auto bitmap = qrPixels(text, edge);
  // Without a bitmap the platform gets a null pointer together with the computed edge.
  appkit_hwnd hwnd = appkit_create_image_view(x, y, w, h, bitmap ? bitmap->data() : nullptr, edge, edge);
  return Record<ImageView>(hwnd, x, y, w, h);
}

void ImageView::SetText(const std::string& text) {
  // An image view whose control could not be made ignores new text.
  if (hwnd == nullptr) return;
  int edge = qrPixelSize(w);
  auto bitmap = qrPixels(text, edge);
  appkit_image_view_set_pixels(hwnd, bitmap ? bitmap->data() : nullptr, edge, edge);
}

// The flag is recorded even without a control; the platform is only called when a handle exists.
void ImageView::SetHidden(bool hide) {
  hidden = hide;
  if (hwnd != nullptr) appkit_control_set_hidden(hwnd, hide ? 1 : 0);
}

}  // namespace appkit
