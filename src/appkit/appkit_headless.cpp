// The headless native UI layer: the flat platform functions over an in-memory
// model of the desktop (message queue, hooks, clipboard, shell, foreground),
// following the Win32 layer step by step, plus the driver of headless.h.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "appkit/rules.h"
#include "base/utf8.h"

namespace {

struct State {
  // Layer state (what the Win32 layer keeps in its process-wide values).
  appkit_hwnd msg_window = nullptr;
  std::int32_t pending_events = 0;
  int input_flag = 0;
  bool keyboard_hook = false, mouse_hook = false;
  appkit_hwnd prev_foreground = nullptr;
  bool icon_made = false;
  char* last_copy = nullptr;
  int init_runs = 0;

  // The model of the system around the layer.
  std::deque<headless::Message> queue;
  bool msg_window_fails = false;
  bool wide_fails = false;
  bool hotkey_taken = false, hotkey_registered = false;
  bool keyboard_refused = false, mouse_refused = false;
  std::uintptr_t next_window = 0x1000;
  std::set<appkit_hwnd> windows;
  appkit_hwnd foreground = nullptr;
  bool tray_refused = false;
  std::vector<headless::TrayAdd> tray_adds;
  std::deque<std::int32_t> menu_choices;
  std::vector<headless::ShownItem> last_menu;
  int menus_shown = 0;
  std::optional<std::u16string> clipboard;  // nullopt: no text format offered
  bool clipboard_held = false, clipboard_open = false;
  std::uint32_t clipboard_seq = 1;
  std::vector<std::optional<std::string>> ctrl_v;
  std::vector<std::string> urls;
  int dialog_answer = headless::kDialogClosed;
  std::vector<headless::Dialog> dialogs;
};

State& S() {
  static State s;
  return s;
}

appkit_hwnd NewHandle() {
  auto h = reinterpret_cast<appkit_hwnd>(S().next_window);
  S().next_window += 0x10;
  S().windows.insert(h);
  return h;
}

std::string ToUtf8(const appkit_wchar* w) {
  std::u16string units;
  for (; *w; ++w) units.push_back(static_cast<char16_t>(*w));
  return base::FromUTF16(units);
}

bool OpenClipboard() {
  if (S().clipboard_held || S().clipboard_open) return false;
  S().clipboard_open = true;
  return true;
}

void ChangeClipboard(std::optional<std::u16string> content) {
  S().clipboard = std::move(content);
  S().clipboard_seq += 1;
}

}  // namespace

extern "C" {

void appkit_init_application(void) {
  State& s = S();
  if (s.msg_window) return;
  s.init_runs++;
  // Font, brushes and window classes have no model here; only the
  // message-only window, whose creation decides whether the layer is ready.
  if (!s.msg_window_fails) s.msg_window = NewHandle();
}

int appkit_register_hotkey(void) {
  if (S().hotkey_taken || S().hotkey_registered) return 0;  // one registration per id
  S().hotkey_registered = true;
  return 1;
}

int appkit_init_input_monitor(void) {
  State& s = S();
  if (s.keyboard_hook) return 1;
  s.keyboard_hook = !s.keyboard_refused;
  s.mouse_hook = s.mouse_hook || !s.mouse_refused;
  return s.keyboard_hook || s.mouse_hook;
}

int appkit_input_activity(void) {
  int v = S().input_flag;
  S().input_flag = 0;
  return v;
}

int32_t appkit_poll_events(void) {
  std::int32_t v = S().pending_events;
  S().pending_events = 0;
  return v;
}

void appkit_post_command(int32_t id) {
  int bit = appkit::EventBitForId(id);
  if (bit >= 0) S().pending_events |= std::int32_t(1) << bit;
}

void appkit_note_hotkey(unsigned int message) {
  if (appkit::IsHotkeyMessage(message)) S().pending_events |= 1 << 2;
}

void appkit_app_deactivate(void) {
  State& s = S();
  if (s.prev_foreground && s.windows.count(s.prev_foreground)) s.foreground = s.prev_foreground;
  s.prev_foreground = nullptr;
}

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

int appkit_tray_add_icon(const unsigned char* pixels, int32_t length) {
  State& s = S();
  if (s.icon_made) return 1;
  if (pixels == nullptr || length != static_cast<int32_t>(appkit::kTrayPictureBytes)) return 0;
  s.icon_made = true;  // set either way: a refused add is not tried again
  headless::TrayAdd add;
  add.window = s.msg_window;
  add.icon_id = appkit::kTrayIconId;
  add.callback = appkit::kTrayCallbackMessage;
  add.tip = appkit::kTrayTip;
  add.pixels.assign(pixels, pixels + length);
  s.tray_adds.push_back(std::move(add));
  return s.tray_refused ? 0 : 1;
}

intptr_t APPKIT_CALLBACK appkit_msg_window_proc(appkit_hwnd window, unsigned int message,
                                                uintptr_t, intptr_t lparam) {
  State& s = S();
  if (appkit::OpensTrayMenu(message, lparam)) {
    s.last_menu.clear();
    for (const auto& item : appkit::kTrayMenu) s.last_menu.push_back({item.id, item.text});
    s.menus_shown++;
    std::int32_t choice = 0;
    if (!s.menu_choices.empty()) {
      choice = s.menu_choices.front();
      s.menu_choices.pop_front();
    }
    s.queue.push_back({window, appkit::kWmNull, 0, 0});
    if (choice != 0) appkit_post_command(choice);
  }
  return 0;
}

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
  if (text == nullptr || !OpenClipboard()) return;
  appkit_clipboard_write(text);
}

char* appkit_pasteboard_string(void) {
  State& s = S();
  if (!s.clipboard || !OpenClipboard()) return nullptr;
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
  for (unsigned msg : {appkit::kWmKeyDown, appkit::kWmKeyDown, appkit::kWmKeyUp, appkit::kWmKeyUp}) {
    if (s.keyboard_hook) appkit_keyboard_hook_proc(0, msg, 0);
  }
  std::optional<std::string> pasted;
  if (s.clipboard) pasted = base::FromUTF16(*s.clipboard);
  s.ctrl_v.push_back(std::move(pasted));
}

void appkit_open_url(const char* url) {
  if (url == nullptr || *url == 0) return;
  appkit_wchar* wide = appkit_utf8_to_wide(url);
  if (!wide) return;
  if (appkit::IsWebURL(url)) S().urls.push_back(ToUtf8(wide));
  std::free(wide);
}

int appkit_confirm_dialog(const char* title, const char* message, const char* ok,
                          const char* cancel) {
  appkit_wchar* w[4] = {appkit_utf8_to_wide(title), appkit_utf8_to_wide(message),
                        appkit_utf8_to_wide(ok), appkit_utf8_to_wide(cancel)};
  int result = 0;
  State& s = S();
  if (w[0] && w[1] && w[2] && w[3] && s.dialog_answer != headless::kDialogFails) {
    s.dialogs.push_back({ToUtf8(w[0]), ToUtf8(w[1]), ToUtf8(w[2]), ToUtf8(w[3])});
    result = s.dialog_answer == 1001 ? 1 : 0;
  }
  for (auto* p : w) std::free(p);
  return result;
}

intptr_t APPKIT_CALLBACK appkit_window_proc(appkit_hwnd, unsigned int, uintptr_t, intptr_t) {
  return 0;
}

}  // extern "C"

namespace headless {

void Reset() {
  std::free(S().last_copy);
  S() = State{};
}

void Post(const Message& m) { S().queue.push_back(m); }
void PostQuit() { S().queue.push_back({nullptr, appkit::kWmQuit, 0, 0}); }

bool TakeMessage(Message* out) {
  if (S().queue.empty()) return false;
  *out = S().queue.front();
  S().queue.pop_front();
  return true;
}

std::size_t QueuedMessages() { return S().queue.size(); }

void Dispatch(const Message& m) {
  if (m.window != nullptr && m.window == S().msg_window) {
    appkit_msg_window_proc(m.window, m.code, m.wparam, m.lparam);
  }
}

void SetMessageWindowFails(bool fails) { S().msg_window_fails = fails; }
appkit_hwnd MessageWindow() { return S().msg_window; }
int InitRuns() { return S().init_runs; }
void SetWideConversionFails(bool fails) { S().wide_fails = fails; }

std::int32_t PeekEvents() { return S().pending_events; }
void SetHotkeyTaken(bool taken) { S().hotkey_taken = taken; }
bool HotkeyRegistered() { return S().hotkey_registered; }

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

void KeyEvent(unsigned message) {
  if (S().keyboard_hook) appkit_keyboard_hook_proc(0, message, 0);
}

void MouseEvent(unsigned message) {
  if (S().mouse_hook) appkit_mouse_hook_proc(0, message, 0);
}

appkit_hwnd NewForeignWindow() { return NewHandle(); }
void DestroyForeignWindow(appkit_hwnd w) {
  S().windows.erase(w);
  if (S().foreground == w) S().foreground = nullptr;
}
void SetPrevForeground(appkit_hwnd w) { S().prev_foreground = w; }
appkit_hwnd PrevForeground() { return S().prev_foreground; }
appkit_hwnd Foreground() { return S().foreground; }

void SetTrayAddRefused(bool refused) { S().tray_refused = refused; }
const std::vector<TrayAdd>& TrayAdds() { return S().tray_adds; }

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
void SetClipboardPicture() { ChangeClipboard(std::nullopt); }
void HoldClipboardOpen(bool held) { S().clipboard_held = held; }
std::optional<std::u16string> ClipboardUnits() { return S().clipboard; }
bool ClipboardIsOpen() { return S().clipboard_open; }
std::optional<std::string> LastOwnCopy() {
  if (!S().last_copy) return std::nullopt;
  return std::string(S().last_copy);
}

const std::vector<std::optional<std::string>>& CtrlVSent() { return S().ctrl_v; }
const std::vector<std::string>& OpenedURLs() { return S().urls; }
void SetDialogAnswer(int button) { S().dialog_answer = button; }
const std::vector<Dialog>& Dialogs() { return S().dialogs; }

// Placeholder driver calls for windows and controls; the model follows.
void SetClipboardTextWithFormat(std::string_view utf8, std::string_view) { SetClipboardText(utf8); }
void SetDpi(int) {}
void SetMonitors(const std::vector<Monitor>&) {}
void SetPointer(int, int) {}
void SetCreationFails(bool) {}
appkit_hwnd NewAppWindow(WindowProc, int, int) { return nullptr; }
void SetShown(appkit_hwnd, bool) {}
void SetClientSize(appkit_hwnd, int, int) {}
void DestroyWindow(appkit_hwnd) {}
bool Click(appkit_hwnd) { return false; }
void Notify(appkit_hwnd, unsigned) {}
bool ChooseItem(appkit_hwnd, int) { return false; }
bool Type(appkit_hwnd, std::string_view) { return false; }
bool PressCloseBox(appkit_hwnd) { return false; }
std::string Text(appkit_hwnd) { return {}; }
std::u16string TextUnits(appkit_hwnd) { return {}; }
Frame Placed(appkit_hwnd) { return {}; }
appkit_rect WindowRect(appkit_hwnd) { return {}; }
bool IsShown(appkit_hwnd) { return false; }
bool IsVisible(appkit_hwnd) { return false; }
appkit_hwnd Parent(appkit_hwnd) { return nullptr; }
appkit_hwnd NotifyTarget(appkit_hwnd) { return nullptr; }
std::int32_t ControlId(appkit_hwnd) { return 0; }
std::string ClassName(appkit_hwnd) { return {}; }
std::uint32_t Style(appkit_hwnd) { return 0; }
std::vector<std::string> Items(appkit_hwnd) { return {}; }
int Selection(appkit_hwnd) { return -1; }
bool ReadOnly(appkit_hwnd) { return false; }
int FontPoints(appkit_hwnd) { return 0; }
std::uintptr_t FontId(appkit_hwnd) { return 0; }
int FontsCreated() { return 0; }
appkit_hwnd Focus() { return nullptr; }
std::string Theme(appkit_hwnd) { return {}; }
int DarkTitleBar(appkit_hwnd) { return 0; }
std::optional<Image> ImageOf(appkit_hwnd) { return std::nullopt; }
std::vector<std::uint32_t> PaintImageView(appkit_hwnd) { return {}; }
Painting PaintControl(appkit_hwnd, std::uint32_t) { return {}; }
Painting DrawItemDirect(appkit_hwnd, std::int32_t, std::uint32_t, bool, const appkit_rect*) { return {}; }
ColourAnswer ColourRequest(appkit_hwnd) { return {}; }

}  // namespace headless
