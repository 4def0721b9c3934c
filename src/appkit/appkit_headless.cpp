// The headless native UI layer: the flat platform functions over an in-memory
// model of the desktop (message queue, hooks, clipboard, shell, foreground),
// following the Win32 layer step by step, plus the driver of headless.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "appkit/rules.h"
#include "base/utf8.h"

namespace {

// Every part of the layer and of the modelled desktop lives in this one object. Reset replaces it
// with a fresh State after freeing the image records and the last copy, so nothing carries over
// between runs.
struct State {
  // Layer state (what the Win32 layer keeps in its process-wide values).
  appkit_hwnd msg_window = nullptr;
  // One bit per event. appkit_post_command sets the bit that EventBitForId gives for an id, and
  // appkit_note_hotkey sets bit 2. appkit_poll_events returns the whole set and clears it.
  std::int32_t pending_events = 0;
  // The hook procedures set this to 1 when rules.h counts an event. appkit_input_activity returns
  // it and sets it back to 0.
  int input_flag = 0;
  // Set by appkit_init_input_monitor. KeyEvent, MouseEvent and appkit_paste_text reach the hook
  // procedures only while the matching flag is set.
  bool keyboard_hook = false, mouse_hook = false;
  // appkit_window_show records the window that held the foreground before it.
  // appkit_app_deactivate gives the foreground back to it, and only if its handle is still in
  // windows.
  appkit_hwnd prev_foreground = nullptr;
  // Once set, appkit_tray_add_icon answers 1 and adds nothing more.
  bool icon_made = false;
  // A malloc'd copy of the last text passed to appkit_clipboard_write. It is freed by the next
  // write and by Reset. appkit_pasteboard_string uses it so the app does not read back its own
  // copy.
  char* last_copy = nullptr;
  // Counts only the calls that got past the early return. A failed message-window creation
  // therefore lets a later call try again and count again.
  int init_runs = 0;

  // The model of the system around the layer.
  std::deque<headless::Message> queue;
  // While set, appkit_init_application leaves msg_window null, and CreateControl and
  // appkit_create_image_view then return null.
  bool msg_window_fails = false;
  // Makes appkit_utf8_to_wide return null, and with it every path that needs UTF-16.
  bool wide_fails = false;
  // hotkey_taken stands for the key being held elsewhere. hotkey_registered makes any later
  // registration fail.
  bool hotkey_taken = false, hotkey_registered = false;
  // Read only when a hook is first installed. A refused keyboard hook is asked for again on the
  // next appkit_init_input_monitor call.
  bool keyboard_refused = false, mouse_refused = false;
  // Handles are made-up pointer values, 0x1000, 0x1010, 0x1020 and so on, never given out twice
  // within one State.
  std::uintptr_t next_window = 0x1000;
  // Every handle NewHandle has given out: the message-only window, foreign windows and all views.
  // DestroyWindow and DestroyForeignWindow take handles out.
  std::set<appkit_hwnd> windows;
  appkit_hwnd foreground = nullptr;
  bool tray_refused = false;
  std::vector<headless::TrayAdd> tray_adds;
  // ClickTrayIcon queues one choice per click that opens the menu. appkit_msg_window_proc takes
  // one per menu it shows, and uses 0 (no command) when the queue is empty.
  std::deque<std::int32_t> menu_choices;
  std::vector<headless::ShownItem> last_menu;
  int menus_shown = 0;
  std::optional<std::u16string> clipboard;  // nullopt: no text format offered
  bool clipboard_held = false, clipboard_open = false;
  // Starts at 1 and rises by one on every ChangeClipboard, even when the same text is written
  // again. It is returned as the pasteboard change count.
  std::uint32_t clipboard_seq = 1;
  // One entry per appkit_paste_text call that wrote the clipboard: the text a target would paste,
  // or nullopt when the clipboard held no text.
  std::vector<std::optional<std::string>> ctrl_v;
  std::vector<std::string> urls;
  // The button the modelled dialog returns. Only 1001 makes appkit_confirm_dialog answer 1, and
  // kDialogFails keeps the dialog from being shown or recorded.
  int dialog_answer = headless::kDialogClosed;
  std::vector<headless::Dialog> dialogs;
  std::set<std::string> clipboard_formats;  // registered formats offered beside the text

  // Windows and controls.
  struct View {
    // Compared against "BUTTON", "COMBOBOX", "EDIT" and "STATIC" by Click, ChooseItem, Type,
    // NotifyTarget and ColourRequest.
    std::string cls;
    // Holds no visible bit. Style() adds kWsVisible from shown.
    std::uint32_t style = 0;
    // Low word of the command wparam, and the CtlID of owner-draw requests.
    std::int32_t id = 0;
    appkit_hwnd parent = nullptr;         // native parent; null for a top-level window
    // NotifyTarget sends a combo box's notifications here even after appkit_add_subview has
    // changed parent.
    appkit_hwnd created_under = nullptr;  // the parent at creation
    // Stops the parent walks in RootOf and IsVisible.
    bool top_level = false;
    // The control's own flag only. IsVisible also needs every parent up to the top-level window to
    // be shown.
    bool shown = false;
    int left = 0, top = 0, width = 0, height = 0;  // child: in the parent's client area;
                                                   // top-level: the client area on screen
    std::u16string text;
    // Popup entries in the order they were added. sel indexes into them, with -1 meaning no
    // selection.
    std::vector<std::u16string> items;
    int sel = -1;
    // When set, Type refuses to add text to an edit.
    bool readonly = false;
    // A font identity from next_font. A value of 0 makes DrawText fall back to default_font.
    std::uintptr_t font = 0;
    std::string theme;
    // Set to 1 by appkit_create_window and read by DarkTitleBar.
    int dark = 0;
    // Called by SendTo. With a null procedure, every message sent to the view is answered with 0.
    headless::WindowProc proc = nullptr;
    void* user = nullptr;  // GWLP_USERDATA
  };
  // Keyed by handle. The message-only window and foreign windows have handles but no entry here.
  std::map<appkit_hwnd, View> views;
  // Feeds appkit_scale_for_dpi, CornerDiameter and BoxEdge.
  int dpi = 96;
  // appkit_center_on_mouse_screen picks among these by pointer position and returns without moving
  // anything if the list is empty.
  std::vector<headless::Monitor> monitors{{{0, 0, 1280, 800}, {0, 0, 1280, 770}}};
  int pointer_x = 0, pointer_y = 0;
  bool creation_fails = false;
  appkit_hwnd focus = nullptr;
  // Used for both the left and top offset of the next top-level window, then advanced by 30. The
  // first window's client area starts at (40 + kFrameBorder, 40 + kCaptionHeight), the second at
  // 70 plus the same.
  int next_window_x = 40;  // where the system puts the next new window
  // Fonts: identities and point sizes; the cache of the layer.
  std::uintptr_t next_font = 0xF000;
  // Font identity to point size. FontsCreated counts its entries, so each font made counts once.
  std::map<std::uintptr_t, int> font_points;
  std::uintptr_t default_font = 0;
  // Indexed by FontCacheIndex. A zero entry means that size has not been made yet, and entry 0
  // holds the default font.
  std::uintptr_t font_cache[appkit::kFontCacheSize] = {};
  // Each appkit_create_checkbox call turns the current value into an id through
  // CheckboxIdFromCounter, then advances it, even when creation then fails.
  std::int32_t checkbox_counter = appkit::kFirstCheckboxId;
  struct Toggle {
    appkit_hwnd control;
    std::int32_t on;
  };
  // A control with no entry reads as off. appkit_set_toggle_state adds entries at the front, so
  // FindToggle finds newer entries first.
  std::deque<Toggle> toggles;  // head first
  bool image_class_registered = false;
  // Points at a local vector in PaintImageView for the length of one WM_PAINT send. Paint messages
  // arriving at other times draw nothing.
  std::vector<std::uint32_t>* paint_target = nullptr;  // set while an image view paints
};

// The layer's brushes, as the handles its procedures return.
constexpr std::intptr_t kWindowBrush = 0xB1;
// ColourRequest turns these two values back into colours and counts any other answer as
// unanswered.
constexpr std::intptr_t kControlBrush = 0xB2;

// A device context of the headless layer: its colours and what was drawn.
struct Dc {
  // Receives every shape drawn through this context. made and deleted count the GDI objects a real
  // context would create and delete, and Paint reports the difference as objects_left.
  headless::Painting* out = nullptr;
  // The values a colour request leaves untouched are reported as they stand here.
  std::uint32_t background = 0xFFFFFF, text = 0;
  bool transparent = false;
  std::uintptr_t font = 0;
  int made = 0, deleted = 0;
};

// A function-local static, built on first use and shared by every function in the file.
State& S() {
  static State s;
  return s;
}

// Each call advances the counter by 0x10, so the first handle is 0x1000 and the next 0x1010. Every
// handle is recorded in windows.
appkit_hwnd NewHandle() {
  auto h = reinterpret_cast<appkit_hwnd>(S().next_window);
  S().next_window += 0x10;
  S().windows.insert(h);
  return h;
}

// Needs a non-null, zero-terminated string. Callers pass only the results of successful
// conversions.
std::string ToUtf8(const appkit_wchar* w) {
  std::u16string units;
  for (; *w; ++w) units.push_back(static_cast<char16_t>(*w));
  return base::FromUTF16(units);
}

// Fails while the clipboard is held by the model of another program or already open here. Each
// successful open must be matched by setting clipboard_open back to false.
bool OpenClipboard() {
  if (S().clipboard_held || S().clipboard_open) return false;
  S().clipboard_open = true;
  return true;
}

// Any change drops the registered formats and bumps the sequence. SetClipboardTextWithFormat
// therefore adds its format only after calling this.
void ChangeClipboard(std::optional<std::u16string> content) {
  S().clipboard = std::move(content);
  S().clipboard_formats.clear();
  S().clipboard_seq += 1;
}

// The pointer stays valid while the entry exists. std::map insertions do not move existing
// entries, but erasing this view in DestroyWindow does invalidate it.
State::View* ViewOf(appkit_hwnd h) {
  auto it = S().views.find(h);
  return it == S().views.end() ? nullptr : &it->second;
}

// Stores the view under a fresh handle from NewHandle, so every view also appears in windows.
appkit_hwnd NewView(State::View v) {
  appkit_hwnd h = NewHandle();
  S().views[h] = std::move(v);
  return h;
}

// A null pointer gives an empty string.
std::u16string Units(const appkit_wchar* w) {
  std::u16string units;
  for (; w && *w; ++w) units.push_back(static_cast<char16_t>(*w));
  return units;
}

// The UTF-16 form of a text, nullopt when the conversion fails.
std::optional<std::u16string> Wide(const char* text) {
  // The malloc'd buffer is copied and freed at once, so callers only deal with the std::u16string.
  appkit_wchar* w = appkit_utf8_to_wide(text);
  if (w == nullptr) return std::nullopt;
  std::u16string units = Units(w);
  std::free(w);
  return units;
}

// The top-level window a control sits in (itself for a top-level window).
appkit_hwnd RootOf(appkit_hwnd h) {
  // Walks up through parents for at most 64 steps. A control whose parent is the message-only
  // window stops there, because that window has no view, and the message-only window is returned.
  // Any other handle without a view gives null.
  for (int depth = 0; depth < 64; ++depth) {
    State::View* v = ViewOf(h);
    if (v == nullptr) return h == S().msg_window ? h : nullptr;
    if (v->top_level || v->parent == nullptr) return h;
    h = v->parent;
  }
  return nullptr;
}

// The message-only window has no View, so it is routed by handle to appkit_msg_window_proc.
// Unknown handles and views without a procedure answer 0.
std::intptr_t SendTo(appkit_hwnd target, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (target == nullptr) return 0;
  if (target == S().msg_window) return appkit_msg_window_proc(target, message, wparam, lparam);
  State::View* v = ViewOf(target);
  if (v == nullptr || v->proc == nullptr) return 0;
  return v->proc(target, message, wparam, lparam);
}

int Dpi() { return S().dpi; }

// Returns a pointer into the deque. A null result means the control's state was never set, which
// every caller treats as off.
State::Toggle* FindToggle(appkit_hwnd control) {
  for (auto& t : S().toggles) {
    if (t.control == control) return &t;
  }
  return nullptr;
}

// Some controls (lists among them) keep notifying the window they were made
// under, the message-only window, after they were adopted by another. Their
// commands, owner-draw and colour requests are handed on to the top-level
// window the control now sits in.
bool ForwardAdopted(appkit_hwnd self, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                    std::intptr_t* answer) {
  // Commands and colour requests carry the control handle in lparam, and owner-draw requests carry
  // it in the DrawItem struct.
  appkit_hwnd control = nullptr;
  switch (message) {
    case appkit::kWmCommand:
    case appkit::kWmCtlColorEdit:
    case appkit::kWmCtlColorListBox:
    case appkit::kWmCtlColorStatic:
      control = reinterpret_cast<appkit_hwnd>(lparam);
      break;
    case appkit::kWmDrawItem:
      if (lparam != 0) control = reinterpret_cast<const headless::DrawItem*>(lparam)->hwndItem;
      break;
    default:
      return false;
  }
  // Forwarding happens only when the control sits under a different top-level window. Skipping
  // self keeps a window from sending to itself, and skipping control covers a top-level handle
  // passed as its own control.
  appkit_hwnd root = control ? RootOf(control) : nullptr;
  if (root != nullptr && root != self && root != control) {
    *answer = SendTo(root, message, wparam, lparam);
    return true;
  }
  // Edit and list colour requests get the layer's window-procedure answer even when no adopted
  // parent was found.
  if (message == appkit::kWmCtlColorEdit || message == appkit::kWmCtlColorListBox) {
    // A list's drop-down has no adopted parent to find: the answer is the
    // same for every window of the layer.
    *answer = appkit_window_proc(self, message, wparam, lparam);
    return true;
  }
  // Everything else, such as a command from a control still under the message-only window, is left
  // to the caller.
  return false;
}

}  // namespace

extern "C" {

// Returns at once after a successful run, so only the first successful call does the work. Calls
// made while the message-only window is missing run again.
void appkit_init_application(void) {
  State& s = S();
  if (s.msg_window) return;
  s.init_runs++;
  // Brushes and window classes have no model here; the default font (entry
  // 0 of the font cache) and the message-only window, whose creation decides
  // whether the layer is ready, do.
  if (s.default_font == 0) {
    // The default font is made only once per State, at 13 points, and stays even if the
    // message-only window fails.
    s.default_font = s.next_font++;
    s.font_points[s.default_font] = 13;
    s.font_cache[0] = s.default_font;
  }
  if (!s.msg_window_fails) s.msg_window = NewHandle();
}

int appkit_register_hotkey(void) {
  // Example: with hotkey_taken false, the first call answers 1 and every later call answers 0
  // until Reset.
  if (S().hotkey_taken || S().hotkey_registered) return 0;  // one registration per id
  S().hotkey_registered = true;
  return 1;
}

// Once the keyboard hook is in, the call answers 1 straight away. Example: keyboard refused and
// mouse allowed answers 1 with only the mouse hook. A later call with the keyboard allowed then
// adds it and keeps the mouse hook.
int appkit_init_input_monitor(void) {
  State& s = S();
  if (s.keyboard_hook) return 1;
  s.keyboard_hook = !s.keyboard_refused;
  s.mouse_hook = s.mouse_hook || !s.mouse_refused;
  return s.keyboard_hook || s.mouse_hook;
}

// Reads and clears, so two calls with no input between them answer 1 and then 0.
int appkit_input_activity(void) {
  int v = S().input_flag;
  S().input_flag = 0;
  return v;
}

// Reads and clears. Example: posting ids with bits 0 and 3 gives 9 once, then 0.
int32_t appkit_poll_events(void) {
  std::int32_t v = S().pending_events;
  S().pending_events = 0;
  return v;
}

void appkit_post_command(int32_t id) {
  // Ids without an event bit (EventBitForId below 0) are dropped. A bit of 3 adds the value 8.
  int bit = appkit::EventBitForId(id);
  if (bit >= 0) S().pending_events |= std::int32_t(1) << bit;
}

void appkit_note_hotkey(unsigned int message) {
  // Bit 2, the value 4, whatever the hotkey id is.
  if (appkit::IsHotkeyMessage(message)) S().pending_events |= 1 << 2;
}

void appkit_app_deactivate(void) {
  State& s = S();
  // The previous window is cleared whether or not it was still there to restore.
  if (s.prev_foreground && s.windows.count(s.prev_foreground)) s.foreground = s.prev_foreground;
  s.prev_foreground = nullptr;
}

// Returns a malloc'd zero-terminated buffer that the caller releases with free. It returns null
// for null text, when conversion is set to fail, or when allocation fails. An empty text gives a
// buffer holding only the terminator.
appkit_wchar* appkit_utf8_to_wide(const char* text) {
  if (text == nullptr || S().wide_fails) return nullptr;
  std::u16string units = base::ToUTF16(text);
  auto* out = static_cast<appkit_wchar*>(std::malloc((units.size() + 1) * sizeof(appkit_wchar)));
  if (out == nullptr) return nullptr;
  for (std::size_t i = 0; i < units.size(); ++i) out[i] = static_cast<appkit_wchar>(units[i]);
  out[units.size()] = 0;
  return out;
}

intptr_t APPKIT_CALLBACK appkit_keyboard_hook_proc(int code, uintptr_t, intptr_t) {
  // Only the hook code and the message reach the counting rule.
  if (appkit::KeyboardEventCounts(code)) S().input_flag = 1;
  return 0;  // the next hook's answer: pass the event on
}

intptr_t APPKIT_CALLBACK appkit_mouse_hook_proc(int code, uintptr_t wparam, intptr_t) {
  if (appkit::MouseEventCounts(code, wparam)) S().input_flag = 1;
  return 0;
}

int appkit_status_init(const unsigned char* pixels, int32_t length) {
  return appkit_tray_add_icon(pixels, length);
}

// A missing picture or a byte count other than kTrayPictureBytes answers 0 without setting
// icon_made, so a later call with good data is still tried.
int appkit_tray_add_icon(const unsigned char* pixels, int32_t length) {
  State& s = S();
  if (s.icon_made) return 1;
  if (pixels == nullptr || length != static_cast<int32_t>(appkit::kTrayPictureBytes)) return 0;
  s.icon_made = true;  // set either way: a refused add is not tried again
  // The add is recorded even when the system refuses it, so TrayAdds shows every attempt and
  // ClickTrayIcon can find the window.
  headless::TrayAdd add;
  add.window = s.msg_window;
  add.icon_id = appkit::kTrayIconId;
  add.callback = appkit::kTrayCallbackMessage;
  add.tip = appkit::kTrayTip;
  add.pixels.assign(pixels, pixels + length);
  s.tray_adds.push_back(std::move(add));
  return s.tray_refused ? 0 : 1;
}

// Adopted-control traffic is handed on first. A tray notification that opens the menu records the
// items shown, takes the next queued choice, queues a null message and posts the chosen command.
// All other messages are answered with 0.
intptr_t APPKIT_CALLBACK appkit_msg_window_proc(appkit_hwnd window, unsigned int message,
                                                uintptr_t wparam, intptr_t lparam) {
  State& s = S();
  std::intptr_t answer = 0;
  if (ForwardAdopted(window, message, wparam, lparam, &answer)) return answer;
  if (appkit::OpensTrayMenu(message, lparam)) {
    s.last_menu.clear();
    for (const auto& item : appkit::kTrayMenu) s.last_menu.push_back({item.id, item.text});
    s.menus_shown++;
    std::int32_t choice = 0;
    if (!s.menu_choices.empty()) {
      choice = s.menu_choices.front();
      s.menu_choices.pop_front();
    }
    // Queued after every menu, whether an item was chosen or the menu was dismissed.
    s.queue.push_back({window, appkit::kWmNull, 0, 0});
    // A choice of 0 is a dismissed menu, so no command is posted.
    if (choice != 0) appkit_post_command(choice);
  }
  return 0;
}

// Expects the caller to have opened the clipboard, and closes it. Null text or a failed conversion
// leaves the clipboard without text but still counts as a change. last_copy is replaced, or left
// null for null text.
void appkit_clipboard_write(const char* text) {
  State& s = S();
  appkit_wchar* wide = appkit_utf8_to_wide(text);
  std::optional<std::u16string> content;  // emptied: no text unless set below
  if (wide) {
    std::u16string units;
    for (const appkit_wchar* p = wide; *p; ++p) units.push_back(static_cast<char16_t>(*p));
    content = std::move(units);
    std::free(wide);
  }
  ChangeClipboard(std::move(content));
  s.clipboard_open = false;
  std::free(s.last_copy);
  s.last_copy = nullptr;
  if (text) {
    s.last_copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (s.last_copy) std::strcpy(s.last_copy, text);
  }
}

void appkit_copy_to_pasteboard(const char* text) {
  // A busy clipboard silently drops the copy, and then neither the clipboard nor last_copy
  // changes.
  if (text == nullptr || !OpenClipboard()) return;
  appkit_clipboard_write(text);
}

// Returns a malloc'd UTF-8 string for the caller to free. It returns null when there is no text
// format, a private format is offered, the clipboard cannot be opened, the text is empty, or the
// text is the app's own last copy.
char* appkit_pasteboard_string(void) {
  State& s = S();
  if (!s.clipboard) return nullptr;
  for (const char* name : appkit::kClipboardPrivateFormats) {
    if (s.clipboard_formats.count(name)) return nullptr;
  }
  if (!OpenClipboard()) return nullptr;
  // Only the units before the first zero unit count: u"ab\0cd" is read as "ab", and u"\0x" as
  // empty.
  std::u16string units = s.clipboard->substr(0, s.clipboard->find(u'\0'));
  s.clipboard_open = false;
  if (units.empty()) return nullptr;
  std::string text = base::FromUTF16(units);
  if (appkit::IsOwnCopy(s.last_copy, text)) return nullptr;
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

int32_t appkit_pasteboard_change_count(void) { return static_cast<int32_t>(S().clipboard_seq); }

void appkit_paste_text(const char* text) {
  // Keys go out only after the clipboard was written with this text.
  if (text == nullptr || !OpenClipboard()) return;
  appkit_clipboard_write(text);
  State& s = S();
  // Four key messages, two downs then two ups, pass through the layer's own keyboard hook when it
  // is installed.
  for (unsigned msg : {appkit::kWmKeyDown, appkit::kWmKeyDown, appkit::kWmKeyUp, appkit::kWmKeyUp}) {
    if (s.keyboard_hook) appkit_keyboard_hook_proc(0, msg, 0);
  }
  std::optional<std::string> pasted;
  // Records the whole clipboard, units after a zero unit included, as the text a target would
  // paste.
  if (s.clipboard) pasted = base::FromUTF16(*s.clipboard);
  s.ctrl_v.push_back(std::move(pasted));
}

// Empty or null URLs and failed conversions do nothing. Text that IsWebURL rejects is converted
// but never recorded as opened.
void appkit_open_url(const char* url) {
  if (url == nullptr || *url == 0) return;
  appkit_wchar* wide = appkit_utf8_to_wide(url);
  if (!wide) return;
  if (appkit::IsWebURL(url)) S().urls.push_back(ToUtf8(wide));
  std::free(wide);
}

int appkit_confirm_dialog(const char* title, const char* message, const char* ok,
                          const char* cancel) {
  // All four texts are converted first, and all four buffers are freed at the end whatever the
  // outcome.
  appkit_wchar* w[4] = {appkit_utf8_to_wide(title), appkit_utf8_to_wide(message),
                        appkit_utf8_to_wide(ok), appkit_utf8_to_wide(cancel)};
  int result = 0;
  State& s = S();
  // Any failed conversion, or the answer kDialogFails, skips the dialog and answers 0.
  if (w[0] && w[1] && w[2] && w[3] && s.dialog_answer != headless::kDialogFails) {
    s.dialogs.push_back({ToUtf8(w[0]), ToUtf8(w[1]), ToUtf8(w[2]), ToUtf8(w[3])});
    result = s.dialog_answer == 1001 ? 1 : 0;
  }
  for (auto* p : w) std::free(p);
  return result;
}

// --- Windows and placement ---

appkit_hwnd appkit_create_window(double w, double h, const char* title) {
  // The title is converted even when creation fails. A failed conversion gives an untitled window
  // rather than no window.
  State& s = S();
  auto units = Wide(title);
  appkit_hwnd made = nullptr;
  if (!s.creation_fails) {
    State::View v;
    v.cls = "NimbraWindow";
    v.style = 0x00C00000 | 0x00080000 | 0x00020000;  // caption, system menu, minimize box
    v.top_level = true;
    // Width and height are the client size. Placement comes from next_window_x, not from any
    // argument.
    v.width = appkit::Trunc(w);
    v.height = appkit::Trunc(h);
    v.left = s.next_window_x + headless::kFrameBorder;
    v.top = s.next_window_x + headless::kCaptionHeight;
    s.next_window_x += 30;
    v.text = units.value_or(u"");
    v.proc = appkit_window_proc;
    made = NewView(std::move(v));
  }
  // The dark title bar is asked for whatever came of the creation.
  if (State::View* v = ViewOf(made)) v->dark = 1;
  return made;
}

// The old foreground is recorded for appkit_app_deactivate before the window is checked, then the
// window becomes shown, foreground and focused.
void appkit_window_show(appkit_hwnd window) {
  State& s = S();
  if (s.foreground != nullptr && s.foreground != window) s.prev_foreground = s.foreground;
  State::View* v = ViewOf(window);
  if (v == nullptr) return;
  v->shown = true;
  s.foreground = window;
  s.focus = window;
}

void appkit_center_on_mouse_screen(appkit_hwnd window) {
  State& s = S();
  State::View* v = ViewOf(window);
  // Works only on top-level windows, and only when there is at least one monitor.
  if (v == nullptr || !v->top_level || s.monitors.empty()) return;
  // The monitor nearest the pointer: the one holding it, else the one whose
  // area is the shortest way off.
  const headless::Monitor* best = nullptr;
  long best_distance = 0;
  for (const auto& m : s.monitors) {
    // Distance along each axis to the monitor area, counting right and bottom as outside. Example:
    // pointer x 1500 and an area from 0 to 1280 gives dx 221. A pointer inside the area gives 0 on
    // both axes.
    long dx = s.pointer_x < m.area.left ? m.area.left - s.pointer_x
              : s.pointer_x >= m.area.right ? s.pointer_x - m.area.right + 1 : 0;
    long dy = s.pointer_y < m.area.top ? m.area.top - s.pointer_y
              : s.pointer_y >= m.area.bottom ? s.pointer_y - m.area.bottom + 1 : 0;
    // Squared distances are compared. Ties keep the earlier monitor because the test is strict.
    long d = dx * dx + dy * dy;
    if (best == nullptr || d < best_distance) {
      best = &m;
      best_distance = d;
    }
  }
  // The outer frame, caption and borders included, is centred in the work area. The client origin
  // is then found by adding the border and caption back.
  appkit_rect outer = headless::WindowRect(window);
  appkit::Point p = appkit::CenterIn(best->work.left, best->work.top, best->work.right, best->work.bottom,
                                     outer.right - outer.left, outer.bottom - outer.top);
  v->left = p.x + headless::kFrameBorder;
  v->top = p.y + headless::kCaptionHeight;
}

// Hides the window and drops the foreground. The view, its handle and its children remain.
void appkit_window_close(appkit_hwnd window) {
  State::View* v = ViewOf(window);
  if (v == nullptr) return;
  v->shown = false;
  if (S().foreground == window) S().foreground = nullptr;
}

void appkit_window_orderout(appkit_hwnd window) { appkit_window_close(window); }

int appkit_window_visible(appkit_hwnd window) {
  // Visible only if this view and every parent up to a top-level window are shown.
  return ViewOf(window) != nullptr && headless::IsVisible(window) ? 1 : 0;
}

void appkit_add_subview(appkit_hwnd window, appkit_hwnd control, double x, double y, double w, double h) {
  State::View* c = ViewOf(control);
  if (c == nullptr) return;
  // Adoption into a handle without a view leaves the control with no parent. appkit_place_view
  // then skips it, but the control is still marked shown.
  c->parent = ViewOf(window) ? window : nullptr;
  appkit_place_view(control, x, y, w, h);
  c->shown = true;
}

void appkit_make_first_responder(appkit_hwnd, appkit_hwnd control) {
  if (ViewOf(control) != nullptr) S().focus = control;
}

int32_t appkit_scale_for_dpi(double v) { return appkit::ScaleForDpi(v, Dpi()); }

// Controls without a parent that has a view are left unplaced. The parent's client height goes to
// PlaceFrame along with the requested frame.
void appkit_place_view(appkit_hwnd control, double x, double y, double w, double h) {
  State::View* c = ViewOf(control);
  if (c == nullptr || c->parent == nullptr) return;
  State::View* p = ViewOf(c->parent);
  if (p == nullptr) return;
  appkit::Placement at = appkit::PlaceFrame(x, y, w, h, p->height);
  c->left = at.left;
  c->top = at.top;
  c->width = at.width;
  c->height = at.height;
}

// A control seen for the first time gets an entry at the head of the list. Any non-zero on is
// stored as 1.
void appkit_set_toggle_state(appkit_hwnd control, int on) {
  State::Toggle* t = FindToggle(control);
  if (t == nullptr) {
    S().toggles.push_front({control, 0});
    t = &S().toggles.front();
  }
  t->on = on ? 1 : 0;
}

intptr_t APPKIT_CALLBACK appkit_window_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                            intptr_t lparam) {
  switch (message) {
    case appkit::kWmClose:
      if (State::View* v = ViewOf(window)) {
        v->shown = false;
        if (S().foreground == window) S().foreground = nullptr;
      }
      return 0;
    case appkit::kWmDrawItem: {
      const auto* d = reinterpret_cast<const headless::DrawItem*>(lparam);
      if (d) appkit_draw_item(d->hwndItem, static_cast<int32_t>(d->CtlID), d->itemState, d->hDC, &d->rcItem);
      return 1;
    }
    case appkit::kWmCommand: {
      // The low word is the control id and the high word the notification code. Example: wparam
      // 0x00000065 is id 101 with code 0.
      auto id = static_cast<std::int32_t>(wparam & 0xFFFF);
      int code = static_cast<int>((wparam >> 16) & 0xFFFF);
      switch (appkit::ActionForCommand(id, code)) {
        case appkit::CommandAction::FlipCheckbox:
          // Only the first child of this window with the id is flipped, from on to off or from
          // unset or off to on.
          for (auto& [h, v] : S().views) {
            if (v.parent == window && v.id == id) {
              State::Toggle* t = FindToggle(h);
              appkit_set_toggle_state(h, t && t->on ? 0 : 1);
              break;
            }
          }
          break;
        case appkit::CommandAction::Post:
          appkit_post_command(id);
          break;
        case appkit::CommandAction::None:
          break;
      }
      return 0;
    }
    case appkit::kWmCtlColorEdit:
    case appkit::kWmCtlColorListBox: {
      // wparam carries the layer's Dc. A null one gets only the brush answer.
      Dc* dc = reinterpret_cast<Dc*>(wparam);
      if (dc) {
        dc->background = appkit::kColourFace;
        dc->text = appkit::kColourText;
      }
      return kControlBrush;
    }
    case appkit::kWmCtlColorStatic: {
      Dc* dc = reinterpret_cast<Dc*>(wparam);
      if (dc) {
        dc->transparent = true;
        dc->text = appkit::kColourText;
      }
      return kWindowBrush;
    }
    default:
      return 0;
  }
}

// --- Controls ---

namespace {
// x and y are ignored by every create function. Each control starts unshown under the message-only
// window with the default font and is placed by appkit_add_subview. Null is returned when creation
// fails or before appkit_init_application has made the message-only window.
appkit_hwnd CreateControl(const char* cls, std::uint32_t style, std::int32_t id, double w, double h,
                          std::u16string text) {
  State& s = S();
  if (s.creation_fails || s.msg_window == nullptr) return nullptr;
  State::View v;
  v.cls = cls;
  v.style = style;
  v.id = id;
  v.parent = v.created_under = s.msg_window;
  v.width = appkit::Trunc(w);
  v.height = appkit::Trunc(h);
  v.text = std::move(text);
  v.font = s.default_font;
  return NewView(std::move(v));
}

// Returns the number of bytes written, not counting the terminator. A null buffer or a size of 0
// or less answers 0 without writing. Example: size 4 and "hello" cut to "hel", three bytes.
std::int32_t CopyOut(std::u16string units, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  // At most size - 1 units are read; a pair split by that cut loses its
  // first half.
  if (units.size() > static_cast<std::size_t>(size - 1)) units.resize(static_cast<std::size_t>(size - 1));
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  if (units.empty()) return 0;
  std::string text = base::FromUTF16(units);
  // The UTF-8 form can be longer than the units it came from, so it is trimmed again by
  // Utf8FitLength to at most size - 1 bytes.
  std::size_t n = appkit::Utf8FitLength(text, static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<std::int32_t>(n);
}

void SetStyle(appkit_hwnd control, std::uint32_t style) {
  if (State::View* v = ViewOf(control)) v->style = style;
}
}  // namespace

appkit_hwnd appkit_create_button(double, double, double w, double h, const char* title, int32_t tag, int) {
  // The tag becomes the control id that commands and owner-draw requests carry.
  return CreateControl("BUTTON", appkit::ButtonStyle(), tag, w, h, Wide(title).value_or(u""));
}

appkit_hwnd appkit_create_checkbox(double, double, double w, double h, const char* title) {
  // Every checkbox gets a new id from the counter, so ids are not reused while the State lives.
  std::int32_t id = appkit::CheckboxIdFromCounter(S().checkbox_counter);
  S().checkbox_counter += 1;
  return CreateControl("BUTTON", appkit::ButtonStyle(), id, w, h, Wide(title).value_or(u""));
}

appkit_hwnd appkit_create_label(double, double, double w, double h, const char* text) {
  return CreateControl("STATIC", appkit::LabelStyle(), 0, w, h, Wide(text).value_or(u""));
}

appkit_hwnd appkit_create_textfield(double, double, double w, double h, const char* text, int secure) {
  return CreateControl("EDIT", appkit::TextFieldStyle(secure != 0), 0, w, h, Wide(text).value_or(u""));
}

appkit_hwnd appkit_create_popup(double, double, double w, double h, int32_t tag) {
  // Six times the requested height is asked for, leaving room for the drop-down list under the
  // field.
  appkit_hwnd c = CreateControl("COMBOBOX", appkit::PopupStyle(tag), tag, w, 6 * h, u"");
  if (State::View* v = ViewOf(c)) v->theme = "DarkMode_Explorer";
  return c;
}

void appkit_button_set_frame(appkit_hwnd control, double x, double y, double w, double h) {
  appkit_place_view(control, x, y, w, h);
}

// Shares the text path of edits, so a failed conversion leaves the title unchanged.
void appkit_button_set_title(appkit_hwnd control, const char* title) { appkit_textfield_set(control, title); }

void appkit_button_set_state(appkit_hwnd control, int on) {
  if (ViewOf(control)) appkit_set_toggle_state(control, on);
}

void appkit_button_set_bezel_style(appkit_hwnd control, int32_t style) {
  if (State::View* v = ViewOf(control)) SetStyle(control, appkit::BezelStyleBits(v->style, style));
}

// Each size maps to one cache slot. A font is made for a slot the first time it is asked for and
// then shared by every control of that size. A negative index or a missing control changes
// nothing.
void appkit_button_set_font_size(appkit_hwnd control, double size) {
  State& s = S();
  State::View* v = ViewOf(control);
  int n = appkit::FontCacheIndex(size);
  if (v == nullptr || n < 0) return;
  if (s.font_cache[n] == 0) {
    if (s.creation_fails) return;
    s.font_cache[n] = s.next_font++;
    // The recorded point size is the cache index itself.
    s.font_points[s.font_cache[n]] = n;
  }
  v->font = s.font_cache[n];
}

int appkit_checkbox_state(appkit_hwnd control) {
  State::Toggle* t = control ? FindToggle(control) : nullptr;
  return t && t->on ? 1 : 0;
}

void appkit_checkbox_set_state(appkit_hwnd control, int on) {
  if (ViewOf(control)) appkit_set_toggle_state(control, on);
}

// Unknown controls still get an empty, terminated buffer when one is given.
int32_t appkit_textfield_get(appkit_hwnd control, char* buffer, int32_t size) {
  State::View* v = ViewOf(control);
  if (v == nullptr) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return CopyOut(v->text, buffer, size);
}

void appkit_textfield_set(appkit_hwnd control, const char* text) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  // A failed conversion leaves the old text in place.
  if (auto units = Wide(text)) v->text = *units;
}

void appkit_textfield_set_editable(appkit_hwnd control, int editable) {
  if (State::View* v = ViewOf(control)) v->readonly = editable == 0;
}

void appkit_label_set_alignment(appkit_hwnd control, int32_t alignment) {
  if (State::View* v = ViewOf(control)) SetStyle(control, appkit::AlignmentBits(v->style, alignment));
}

void appkit_popup_add_item(appkit_hwnd control, const char* text) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  // Items whose text cannot be converted are not added.
  if (auto units = Wide(text)) v->items.push_back(*units);
}

// Also clears the shown text, so a later appkit_popup_get finds nothing selected.
void appkit_popup_remove_all(appkit_hwnd control) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  v->items.clear();
  v->sel = -1;
  v->text.clear();
}

void appkit_popup_set_editable(appkit_hwnd control, int editable) {
  if (State::View* v = ViewOf(control)) SetStyle(control, appkit::PopupEditableBits(v->style, editable != 0));
}

int32_t appkit_popup_index(appkit_hwnd control) {
  State::View* v = ViewOf(control);
  return v ? v->sel : -1;
}

void appkit_popup_select(appkit_hwnd control, int32_t index) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  // An index outside the items, -1 included, clears both the selection and the text.
  if (index < 0 || static_cast<std::size_t>(index) >= v->items.size()) {
    v->sel = -1;
    v->text.clear();
  } else {
    v->sel = index;
    v->text = v->items[static_cast<std::size_t>(index)];
  }
}

int32_t appkit_popup_get(appkit_hwnd control, char* buffer, int32_t size) {
  State::View* v = ViewOf(control);
  // Unknown controls fall through to appkit_textfield_get, which writes an empty string. Editable
  // popups answer with their typed text.
  if (v == nullptr || appkit::PopupIsEditable(v->style)) return appkit_textfield_get(control, buffer, size);
  if (buffer && size > 0) buffer[0] = 0;
  // With no selection or an empty item, the buffer is left empty and 0 is returned.
  if (v->sel < 0 || v->items[static_cast<std::size_t>(v->sel)].empty()) return 0;
  return CopyOut(v->items[static_cast<std::size_t>(v->sel)], buffer, size);
}

// An editable popup takes the text as its own. Otherwise the first item that starts with the text,
// ignoring case for A to Z only, is selected. Example: items "Apple" and "Banana" with "ban"
// select index 1 and show "Banana". No match leaves the selection as it was.
void appkit_popup_set(appkit_hwnd control, const char* text) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  auto units = Wide(text);
  if (!units) return;
  if (appkit::PopupIsEditable(v->style)) {
    v->text = *units;
    return;
  }
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (std::size_t i = 0; i < v->items.size(); ++i) {
    const std::u16string& item = v->items[i];
    if (item.size() < units->size()) continue;
    if (std::equal(units->begin(), units->end(), item.begin(),
                   [&](char16_t a, char16_t b) { return lower(a) == lower(b); })) {
      v->sel = static_cast<int>(i);
      v->text = item;
      return;
    }
  }
}

void appkit_control_set_hidden(appkit_hwnd control, int hidden) {
  // Sets only the control's own flag. Its parents still decide IsVisible.
  if (State::View* v = ViewOf(control)) v->shown = hidden == 0;
}

// --- Painting ---

void appkit_draw_item(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc dc, const appkit_rect* rect) {
  // Ids that IsCheckboxId accepts are painted as checkboxes and all other ids as buttons. Any
  // missing argument paints nothing.
  if (dc == nullptr || rect == nullptr || control == nullptr) return;
  if (appkit::IsCheckboxId(id)) {
    appkit_draw_checkbox(control, state, dc, rect);
  } else {
    appkit_draw_button(control, id, state, dc, rect);
  }
}

namespace {
// Text is cut to kPaintTextUnits units. Colour and transparency are read from the context as the
// caller has just set them.
void DrawText(Dc* dc, appkit_hwnd control, appkit_rect rect, unsigned format) {
  State::View* v = ViewOf(control);
  headless::Shape t;
  t.kind = headless::Shape::Text;
  t.rect = rect;
  if (v) t.text = v->text.substr(0, appkit::kPaintTextUnits);
  t.text_colour = dc->text;
  t.transparent = dc->transparent;
  t.format = format;
  t.font = v && v->font ? v->font : S().default_font;
  dc->out->shapes.push_back(std::move(t));
}

void RoundRect(Dc* dc, appkit_rect r, std::uint32_t fill, std::uint32_t pen, int corner) {
  headless::Shape shape;
  shape.kind = headless::Shape::RoundRect;
  shape.rect = r;
  shape.fill = fill;
  shape.pen = pen;
  shape.pen_width = 1;
  shape.corner = corner;
  dc->out->shapes.push_back(shape);
}
}  // namespace

void appkit_draw_button(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc hdc, const appkit_rect* rect) {
  Dc* dc = reinterpret_cast<Dc*>(hdc);
  State::Toggle* t = FindToggle(control);
  // The look depends on the id and on whether the control's toggle is on. The colours then also
  // depend on the owner-draw state.
  appkit::ButtonColours c = appkit::ColoursFor(appkit::LookFor(id, t && t->on), state);
  // Counted as made and then as deleted, so a button leaves no objects behind.
  dc->made += 2;  // the fill brush and the border pen
  RoundRect(dc, *rect, c.fill, c.border, appkit::CornerDiameter(Dpi()));
  dc->deleted += 2;
  dc->transparent = true;
  dc->text = c.text;
  DrawText(dc, control, *rect, appkit::kButtonTextFormat);
}

// Draws the background, the box (filled with a check mark when on, or outlined with a
// state-dependent border when off) and then the label to its right.
void appkit_draw_checkbox(appkit_hwnd control, uint32_t state, appkit_hdc hdc, const appkit_rect* rect) {
  Dc* dc = reinterpret_cast<Dc*>(hdc);
  std::int32_t edge = appkit::BoxEdge(Dpi());
  headless::Shape fill;
  fill.kind = headless::Shape::FillRect;
  fill.rect = *rect;
  fill.fill = appkit::kColourWindow;
  dc->out->shapes.push_back(fill);
  dc->made += 1;
  // The box sits at the left of the item, sized by the DPI-scaled edge.
  appkit::BoxRect b = appkit::CheckboxBox(rect->left, rect->top, rect->bottom, edge);
  appkit_rect box{b.left, b.top, b.right, b.bottom};
  State::Toggle* t = FindToggle(control);
  if (t && t->on) {
    dc->made += 3;  // box brush, box pen, check-mark pen
    RoundRect(dc, box, appkit::kColourAccent, appkit::kColourAccent, appkit::kCheckboxCorner);
    appkit::CheckMark m = appkit::CheckMarkFor(b);
    headless::Shape mark;
    mark.kind = headless::Shape::Polyline;
    mark.pen = appkit::kColourWhite;
    mark.pen_width = 2;
    mark.points = {{m.a.x, m.a.y}, {m.b.x, m.b.y}, {m.c.x, m.c.y}};
    dc->out->shapes.push_back(mark);
  } else {
    dc->made += 2;
    RoundRect(dc, box, appkit::kColourFace, appkit::CheckboxBorder(state), appkit::kCheckboxCorner);
  }
  dc->transparent = true;
  dc->text = appkit::kColourText;
  appkit_rect label = *rect;
  // The label starts one box edge plus kCheckboxLabelGap to the right of the item's left side.
  label.left = rect->left + edge + appkit::kCheckboxLabelGap;
  DrawText(dc, control, label, appkit::kCheckboxTextFormat);
  // Every object counted as made is counted as deleted, so objects_left is 0 for a checkbox.
  dc->deleted = dc->made;
}

// --- The image view ---

using appkit::ImageRecord;  // appkit_image

// The class is marked registered even when creation then fails. The view gets
// appkit_image_view_proc, so paint and destroy messages reach the stored picture.
appkit_hwnd appkit_create_image_view(double, double, double w, double h, const unsigned char* pixels,
                                     int32_t width, int32_t height) {
  State& s = S();
  s.image_class_registered = true;
  if (s.creation_fails || s.msg_window == nullptr) return nullptr;
  State::View v;
  v.cls = "NimbraImage";
  v.style = appkit::kWsChild;
  v.parent = v.created_under = s.msg_window;
  v.width = appkit::Trunc(w);
  v.height = appkit::Trunc(h);
  v.proc = appkit_image_view_proc;
  appkit_hwnd made = NewView(std::move(v));
  appkit_image_store_pixels(made, pixels, width, height);
  return made;
}

void appkit_image_view_set_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                                  int32_t height) {
  appkit_image_store_pixels(control, pixels, width, height);
}

// The record is made with calloc on first use and kept in the view's user pointer.
// appkit_image_view_proc frees it on kWmNcDestroy. Unknown controls and a failed allocation store
// nothing.
void appkit_image_store_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                               int32_t height) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  auto* record = static_cast<ImageRecord*>(v->user);
  if (record == nullptr) {
    record = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
    if (record == nullptr) return;
    v->user = record;
  }
  appkit::StoreImagePixels(record, pixels, width, height);
}

// Painting writes into the buffer PaintImageView has set, one value per client pixel, row by row.
intptr_t APPKIT_CALLBACK appkit_image_view_proc(appkit_hwnd window, unsigned int message, uintptr_t,
                                                intptr_t) {
  State& s = S();
  State::View* v = ViewOf(window);
  if (v == nullptr) return 0;
  auto* record = static_cast<ImageRecord*>(v->user);
  if (message == appkit::kWmPaint && s.paint_target != nullptr) {
    std::vector<std::uint32_t>& out = *s.paint_target;
    int cw = std::max(v->width, 0), ch = std::max(v->height, 0);
    // The window colour goes down first, so a view with no picture, or a zero-sized picture,
    // paints plain background.
    out.assign(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), appkit::kColourWindow);
    if (record && record->pixels && record->width > 0 && record->height > 0) {
      // Whole rows and columns dropped or repeated (COLORONCOLOR).
      for (int y = 0; y < ch; ++y) {
        // Nearest-source mapping. Example: a 4-pixel-wide picture in an 8-pixel-wide view maps x =
        // 5 to 5 * 4 / 8 = 2, so each source column appears twice.
        int sy = static_cast<int>(static_cast<long long>(y) * record->height / ch);
        for (int x = 0; x < cw; ++x) {
          int sx = static_cast<int>(static_cast<long long>(x) * record->width / cw);
          // Source pixels are 4 bytes each. Bytes 2, 1 and 0 go to bits 16, 8 and 0 of the output,
          // and byte 3 is not used.
          const unsigned char* p =
              record->pixels + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(record->width) +
                                static_cast<std::size_t>(sx)) * 4;
          out[static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(x)] =
              (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
      }
    }
    return 0;
  }
  // The picture and its record are freed once, and the user pointer is cleared so ImageOf and
  // later messages see no record.
  if (message == appkit::kWmNcDestroy && record != nullptr) {
    std::free(record->pixels);
    std::free(record);
    v->user = nullptr;
  }
  return 0;
}

}  // extern "C"

namespace headless {

// Views that still hold user data are sent kWmNcDestroy through their own procedure before the
// State is replaced, so image records do not outlive it.
void Reset() {
  for (auto& [h, v] : S().views) {
    if (v.user != nullptr && v.proc != nullptr) v.proc(h, appkit::kWmNcDestroy, 0, 0);
  }
  std::free(S().last_copy);
  S() = State{};
}

void Post(const Message& m) { S().queue.push_back(m); }
// The quit message has no window, so Dispatch never routes it; the loop that takes it decides what
// it means.
void PostQuit() { S().queue.push_back({nullptr, appkit::kWmQuit, 0, 0}); }

// First in, first out. An empty queue answers false and leaves out untouched.
bool TakeMessage(Message* out) {
  if (S().queue.empty()) return false;
  *out = S().queue.front();
  S().queue.pop_front();
  return true;
}

std::size_t QueuedMessages() { return S().queue.size(); }

// Messages with a null window, such as quit and hotkey messages, are not routed anywhere.
void Dispatch(const Message& m) {
  // The message-only window, or any window or control with a procedure.
  if (m.window != nullptr) SendTo(m.window, m.code, m.wparam, m.lparam);
}

void SetMessageWindowFails(bool fails) { S().msg_window_fails = fails; }
appkit_hwnd MessageWindow() { return S().msg_window; }
int InitRuns() { return S().init_runs; }
void SetWideConversionFails(bool fails) { S().wide_fails = fails; }

std::int32_t PeekEvents() { return S().pending_events; }
void SetHotkeyTaken(bool taken) { S().hotkey_taken = taken; }
bool HotkeyRegistered() { return S().hotkey_registered; }

// The down and up events pass through the keyboard hook when it is installed. The hotkey message,
// with wparam 1, is queued only when registration succeeded.
void PressHotkey() {
  KeyEvent(appkit::kWmKeyDown);
  if (S().hotkey_registered) S().queue.push_back({nullptr, appkit::kWmHotkey, 1, 0});
  KeyEvent(appkit::kWmKeyUp);
}

void SetHooksRefused(bool keyboard, bool mouse) {
  S().keyboard_refused = keyboard;
  S().mouse_refused = mouse;
}
bool KeyboardHookInstalled() { return S().keyboard_hook; }
bool MouseHookInstalled() { return S().mouse_hook; }

// Message reaches the hook procedure only if the hook was installed.
void KeyEvent(unsigned message) {
  if (S().keyboard_hook) appkit_keyboard_hook_proc(0, message, 0);
}

void MouseEvent(unsigned message) {
  if (S().mouse_hook) appkit_mouse_hook_proc(0, message, 0);
}

// Foreign windows are handles in windows with no view: they can hold the foreground but receive no
// messages.
appkit_hwnd NewForeignWindow() { return NewHandle(); }
// A destroyed foreign window can no longer be restored by appkit_app_deactivate.
void DestroyForeignWindow(appkit_hwnd w) {
  S().windows.erase(w);
  if (S().foreground == w) S().foreground = nullptr;
}
void SetPrevForeground(appkit_hwnd w) { S().prev_foreground = w; }
appkit_hwnd PrevForeground() { return S().prev_foreground; }
appkit_hwnd Foreground() { return S().foreground; }

void SetTrayAddRefused(bool refused) { S().tray_refused = refused; }
const std::vector<TrayAdd>& TrayAdds() { return S().tray_adds; }

// Ignored when no icon was added or the add was refused. The choice is queued only for
// notifications that open the menu, and the message goes to the window recorded by the first add.
void ClickTrayIcon(unsigned notification, std::int32_t choice) {
  State& s = S();
  if (s.tray_adds.empty() || s.tray_refused) return;  // no icon to click
  if (appkit::OpensTrayMenu(appkit::kTrayCallbackMessage, notification)) {
    s.menu_choices.push_back(choice);
  }
  s.queue.push_back({s.tray_adds.front().window, appkit::kTrayCallbackMessage,
                     static_cast<std::uintptr_t>(appkit::kTrayIconId),
                     static_cast<std::intptr_t>(notification)});
}

const std::vector<ShownItem>& LastMenu() { return S().last_menu; }
int MenusShown() { return S().menus_shown; }

void SetClipboardText(std::string_view utf8) { ChangeClipboard(base::ToUTF16(utf8)); }
void SetClipboardUnits(std::u16string units) { ChangeClipboard(std::move(units)); }
// Leaves no text format, as a copied picture would.
void SetClipboardPicture() { ChangeClipboard(std::nullopt); }
void HoldClipboardOpen(bool held) { S().clipboard_held = held; }
std::optional<std::u16string> ClipboardUnits() { return S().clipboard; }
bool ClipboardIsOpen() { return S().clipboard_open; }
// A copy, so the caller never holds the layer's buffer.
std::optional<std::string> LastOwnCopy() {
  if (!S().last_copy) return std::nullopt;
  return std::string(S().last_copy);
}

const std::vector<std::optional<std::string>>& CtrlVSent() { return S().ctrl_v; }
const std::vector<std::string>& OpenedURLs() { return S().urls; }
void SetDialogAnswer(int button) { S().dialog_answer = button; }
const std::vector<Dialog>& Dialogs() { return S().dialogs; }

// --- Windows and controls ---

void SetClipboardTextWithFormat(std::string_view utf8, std::string_view format_name) {
  SetClipboardText(utf8);
  S().clipboard_formats.insert(std::string(format_name));
}

void SetDpi(int dpi) { S().dpi = dpi; }
void SetMonitors(const std::vector<Monitor>& monitors) { S().monitors = monitors; }
void SetPointer(int x, int y) {
  S().pointer_x = x;
  S().pointer_y = y;
}
void SetCreationFails(bool fails) { S().creation_fails = fails; }

// Made even while creation is set to fail. It is placed like appkit_create_window's windows and
// takes the caller's procedure, but it starts unshown.
appkit_hwnd NewAppWindow(WindowProc proc, int client_width, int client_height) {
  State::View v;
  v.cls = "AppWindow";
  v.top_level = true;
  v.proc = proc;
  v.left = S().next_window_x + kFrameBorder;
  v.top = S().next_window_x + kCaptionHeight;
  S().next_window_x += 30;
  v.width = client_width;
  v.height = client_height;
  return NewView(std::move(v));
}

void SetShown(appkit_hwnd window, bool shown) {
  if (State::View* v = ViewOf(window)) v->shown = shown;
}

void SetClientSize(appkit_hwnd window, int width, int height) {
  if (State::View* v = ViewOf(window)) {
    v->width = width;
    v->height = height;
  }
}

// kWmNcDestroy is sent while the view still exists, so the procedure can free its record. Children
// keep this handle as their parent.
void DestroyWindow(appkit_hwnd window) {
  State::View* v = ViewOf(window);
  if (v == nullptr) return;
  if (v->proc) v->proc(window, appkit::kWmNcDestroy, 0, 0);
  S().views.erase(window);
  S().windows.erase(window);
  if (S().focus == window) S().focus = nullptr;
  if (S().foreground == window) S().foreground = nullptr;
}

namespace {
// The code goes in the high word and the id in the low word, and the send is synchronous to
// NotifyTarget. Example: id 101 with code 0 gives wparam 0x65.
void SendCommand(appkit_hwnd control, unsigned code) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return;
  std::uintptr_t wparam = (static_cast<std::uintptr_t>(code & 0xFFFF) << 16) |
                          static_cast<std::uintptr_t>(static_cast<std::uint32_t>(v->id) & 0xFFFF);
  SendTo(NotifyTarget(control), appkit::kWmCommand, wparam, reinterpret_cast<std::intptr_t>(control));
}
}  // namespace

// Only visible buttons can be clicked. The click moves focus to the button before the command goes
// out.
bool Click(appkit_hwnd control) {
  State::View* v = ViewOf(control);
  if (v == nullptr || v->cls != "BUTTON" || !IsVisible(control)) return false;
  S().focus = control;
  SendCommand(control, appkit::kBnClicked);
  return true;
}

void Notify(appkit_hwnd control, unsigned code) { SendCommand(control, code); }

// Fails for non-popups, hidden popups and indexes outside the items. A new choice notifies
// drop-down, selection change, confirmation and close-up in that order. Choosing the current item
// skips the selection change.
bool ChooseItem(appkit_hwnd popup, int index) {
  State::View* v = ViewOf(popup);
  if (v == nullptr || v->cls != "COMBOBOX" || !IsVisible(popup) || index < 0 ||
      static_cast<std::size_t>(index) >= v->items.size()) {
    return false;
  }
  // Opening the drop-down, the choice, its confirmation and the close each
  // notify, as a real list does.
  SendCommand(popup, 7);  // CBN_DROPDOWN
  // Looked up again because the drop-down notification runs layer code that may have changed the
  // views.
  v = ViewOf(popup);
  bool changed = v->sel != index;
  v->sel = index;
  v->text = v->items[static_cast<std::size_t>(index)];
  if (changed) SendCommand(popup, appkit::kCbnSelChange);
  SendCommand(popup, 9);  // CBN_SELENDOK
  SendCommand(popup, 8);  // CBN_CLOSEUP
  return true;
}

// Appends to the existing text. Edits report kEnChange and editable popups kCbnEditChange.
// Read-only edits and every other class refuse.
bool Type(appkit_hwnd control, std::string_view utf8) {
  State::View* v = ViewOf(control);
  if (v == nullptr || !IsVisible(control)) return false;
  std::u16string units = base::ToUTF16(utf8);
  if (v->cls == "EDIT") {
    if (v->readonly) return false;
    v->text += units;
    SendCommand(control, appkit::kEnChange);
    return true;
  }
  if (v->cls == "COMBOBOX" && appkit::PopupIsEditable(v->style)) {
    v->text += units;
    SendCommand(control, appkit::kCbnEditChange);
    return true;
  }
  return false;
}

// Only shown top-level windows react. The close goes through the window's own procedure, which for
// layer windows hides the window.
bool PressCloseBox(appkit_hwnd window) {
  State::View* v = ViewOf(window);
  if (v == nullptr || !v->top_level || !v->shown) return false;
  SendTo(window, appkit::kWmClose, 0, 0);
  return true;
}

std::string Text(appkit_hwnd h) { return base::FromUTF16(TextUnits(h)); }
std::u16string TextUnits(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->text : std::u16string();
}

Frame Placed(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  if (v == nullptr) return {};
  return {v->left, v->top, v->width, v->height};
}

// For top-level windows, the outer rectangle adds kFrameBorder on the left, right and bottom and
// kCaptionHeight on top. Example: client at (48, 70), 300 by 200, with both constants at 8 and 30
// gives (40, 40, 356, 278). Controls answer with their rectangle in the parent's client area.
appkit_rect WindowRect(appkit_hwnd window) {
  State::View* v = ViewOf(window);
  if (v == nullptr) return {};
  if (!v->top_level) return {v->left, v->top, v->left + v->width, v->top + v->height};
  return {v->left - kFrameBorder, v->top - kCaptionHeight, v->left + v->width + kFrameBorder,
          v->top + v->height + kFrameBorder};
}

bool IsShown(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v && v->shown;
}

// True only if every view up to a top-level window is shown. A control still under the
// message-only window reaches a handle without a view, and so is never visible.
bool IsVisible(appkit_hwnd h) {
  for (int depth = 0; depth < 64; ++depth) {
    State::View* v = ViewOf(h);
    if (v == nullptr || !v->shown) return false;
    if (v->top_level) return true;
    h = v->parent;
  }
  return false;  // a control under the message-only window or the desktop
}

appkit_hwnd Parent(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->parent : nullptr;
}

// Combo boxes keep reporting to the window they were made under, and other controls report to
// their current parent. This split is what ForwardAdopted handles on the message-only window.
appkit_hwnd NotifyTarget(appkit_hwnd control) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return nullptr;
  return v->cls == "COMBOBOX" ? v->created_under : v->parent;
}

std::int32_t ControlId(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->id : 0;
}

std::string ClassName(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->cls : std::string();
}

std::uint32_t Style(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  if (v == nullptr) return 0;
  // The visible bit is derived from shown rather than stored.
  return v->style | (v->shown ? appkit::kWsVisible : 0u);
}

std::vector<std::string> Items(appkit_hwnd popup) {
  std::vector<std::string> out;
  if (State::View* v = ViewOf(popup)) {
    for (const auto& item : v->items) out.push_back(base::FromUTF16(item));
  }
  return out;
}

int Selection(appkit_hwnd popup) {
  State::View* v = ViewOf(popup);
  return v ? v->sel : -1;
}

bool ReadOnly(appkit_hwnd field) {
  State::View* v = ViewOf(field);
  return v && v->readonly;
}

// Unknown views and fonts that were never recorded give 0.
int FontPoints(appkit_hwnd h) {
  auto it = S().font_points.find(FontId(h));
  return it == S().font_points.end() ? 0 : it->second;
}

std::uintptr_t FontId(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->font : 0;
}

int FontsCreated() { return static_cast<int>(S().font_points.size()); }
appkit_hwnd Focus() { return S().focus; }

std::string Theme(appkit_hwnd h) {
  State::View* v = ViewOf(h);
  return v ? v->theme : std::string();
}

int DarkTitleBar(appkit_hwnd window) {
  State::View* v = ViewOf(window);
  return v ? v->dark : 0;
}

// The picture is copied as width times height times 4 bytes, and dimensions are reported even when
// no pixels are stored.
std::optional<Image> ImageOf(appkit_hwnd view) {
  State::View* v = ViewOf(view);
  if (v == nullptr || v->user == nullptr) return std::nullopt;
  const auto* r = static_cast<const ImageRecord*>(v->user);
  Image img;
  img.width = r->width;
  img.height = r->height;
  if (r->pixels) {
    img.pixels.emplace(r->pixels, r->pixels + static_cast<std::size_t>(r->width) *
                                                  static_cast<std::size_t>(r->height) * 4);
  }
  return img;
}

// The target points at the local vector only for this one send. Views whose procedure does not
// paint return an empty vector.
std::vector<std::uint32_t> PaintImageView(appkit_hwnd view) {
  std::vector<std::uint32_t> out;
  S().paint_target = &out;
  SendTo(view, appkit::kWmPaint, 0, 0);
  S().paint_target = nullptr;
  return out;
}

namespace {
// The context lives on the stack for this one paint. direct calls appkit_draw_item itself, while
// otherwise the request goes through target's procedure. objects_left is what the drawing made but
// did not delete.
Painting Paint(appkit_hwnd target, appkit_hwnd control, std::int32_t id, std::uint32_t state, bool with_dc,
               const appkit_rect* rect, bool direct) {
  Painting out;
  Dc dc;
  dc.out = &out;
  DrawItem d;
  d.CtlID = static_cast<unsigned>(id);
  d.itemState = state;
  d.hwndItem = control;
  d.hDC = with_dc ? reinterpret_cast<appkit_hdc>(&dc) : nullptr;
  if (rect) d.rcItem = *rect;
  if (direct) {
    appkit_draw_item(control, id, state, d.hDC, rect ? &d.rcItem : nullptr);
  } else {
    SendTo(target, appkit::kWmDrawItem, static_cast<std::uintptr_t>(id), reinterpret_cast<std::intptr_t>(&d));
  }
  out.objects_left = dc.made - dc.deleted;
  return out;
}
}  // namespace

// The item rectangle is the control's own size at the origin. The request goes to the control's
// notify target, as a real owner-draw request would.
Painting PaintControl(appkit_hwnd control, std::uint32_t state) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return {};
  appkit_rect r{0, 0, v->width, v->height};
  return Paint(NotifyTarget(control), control, v->id, state, true, &r, false);
}

Painting DrawItemDirect(appkit_hwnd control, std::int32_t id, std::uint32_t state, bool with_dc,
                        const appkit_rect* rect) {
  return Paint(nullptr, control, id, state, with_dc, rect, true);
}

// The message follows the class: labels ask as statics, popups as lists, and all others, buttons
// included, as edits. The answer's colours are whatever the procedure left in the context.
ColourAnswer ColourRequest(appkit_hwnd control) {
  State::View* v = ViewOf(control);
  if (v == nullptr) return {};
  unsigned message = v->cls == "STATIC"     ? appkit::kWmCtlColorStatic
                     : v->cls == "COMBOBOX" ? appkit::kWmCtlColorListBox
                                            : appkit::kWmCtlColorEdit;
  Dc dc;
  std::intptr_t brush = SendTo(NotifyTarget(control), message, reinterpret_cast<std::uintptr_t>(&dc),
                               reinterpret_cast<std::intptr_t>(control));
  ColourAnswer a;
  a.background = dc.background;
  a.text = dc.text;
  a.transparent = dc.transparent;
  // Only the layer's two brushes count as an answer, and each maps back to the colour it paints.
  a.answered = brush == kWindowBrush || brush == kControlBrush;
  a.brush = brush == kWindowBrush ? appkit::kColourWindow : brush == kControlBrush ? appkit::kColourFace : 0;
  return a;
}

}  // namespace headless
