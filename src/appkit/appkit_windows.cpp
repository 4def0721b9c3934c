// The Win32 native UI layer: initialisation, event word, hot key, input
// hooks, tray icon and menu, clipboard, paste, web pages and the confirmation
// dialog. UI thread only.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "appkit/appkit_platform.h"
#include "appkit/appkit_windows_internal.h"
#include "appkit/rules.h"

static_assert(sizeof(appkit_wchar) == sizeof(WCHAR));
static_assert(appkit::kWmHotkey == WM_HOTKEY && appkit::kWmQuit == WM_QUIT &&
              appkit::kTrayCallbackMessage == WM_APP + 1 && appkit::kWmLButtonUp == WM_LBUTTONUP &&
              appkit::kWmRButtonUp == WM_RBUTTONUP && appkit::kWmLButtonDown == WM_LBUTTONDOWN &&
              appkit::kWmRButtonDown == WM_RBUTTONDOWN && appkit::kWmMButtonDown == WM_MBUTTONDOWN &&
              appkit::kWmKeyDown == WM_KEYDOWN && appkit::kWmKeyUp == WM_KEYUP);
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notification record");

// These handles are shared with the window file through appkit_windows_internal.h.
// appkit_init_application fills all of them except the last, which appkit_window_show sets.
HINSTANCE appkit_instance = nullptr;
HFONT appkit_default_font = nullptr;
HBRUSH appkit_window_brush = nullptr;
HBRUSH appkit_control_brush = nullptr;
HWND appkit_msg_window = nullptr;
HWND appkit_prev_foreground = nullptr;

namespace {

// Event bits gathered since the last appkit_poll_events. Bits come from EventBitForId and from the
// hot key's bit 2.
std::int32_t g_pending_events = 0;  // appkit_pending_events
// Set to 1 by either hook; read and cleared by appkit_input_activity.
int g_input_flag = 0;               // appkit_input_flag
HHOOK g_keyboard_hook = nullptr;
HHOOK g_mouse_hook = nullptr;
HICON g_tray_icon = nullptr;
// The layer's own last clipboard text, kept so appkit_pasteboard_string can recognise it.
char* g_last_copy = nullptr;  // appkit_last_copy

// Copies the terminator too. Returns null when malloc fails.
char* HeapCopy(const char* text) {
  std::size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

}  // namespace

extern "C" {

void appkit_init_application(void) {
  // The message-only window is the done marker, so a second call returns at once. A call whose
  // window creation failed runs again in full, but the font and brushes are guarded against being
  // made twice.
  if (appkit_msg_window) return;
  appkit_instance = GetModuleHandleW(nullptr);

  // Per-monitor DPI awareness v2 where the system has it, else the old
  // system-wide awareness. Neither result matters.
  using SetContextFn = decltype(&SetProcessDpiAwarenessContext);
  // Looked up at run time so the program still loads where user32.dll lacks this function.
  auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set_context == nullptr || !set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDPIAware();
  }

  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  HDC screen = GetDC(nullptr);
  // The font is 13 points. MulDiv(13, 96, 72) gives 17 pixels at 96 DPI and 26 at 144 DPI. The
  // value is negated so it sets the character height rather than the cell height.
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;

  if (appkit_default_font == nullptr) {
    appkit_default_font =
        CreateFontW(-MulDiv(13, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  }
  if (appkit_window_brush == nullptr) appkit_window_brush = CreateSolidBrush(0x261F1F);
  if (appkit_control_brush == nullptr) appkit_control_brush = CreateSolidBrush(0x332A2A);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = appkit_window_proc;
  wc.hInstance = appkit_instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = appkit_window_brush;
  wc.lpszClassName = L"NimbraWindow";
  RegisterClassExW(&wc);
  wc.lpfnWndProc = appkit_msg_window_proc;
  wc.hbrBackground = nullptr;
  wc.lpszClassName = L"NimbraMsgWindow";
  RegisterClassExW(&wc);

  // HWND_MESSAGE makes a window that is never shown. It receives the tray callbacks and is the
  // clipboard's opener.
  appkit_msg_window = CreateWindowExW(0, L"NimbraMsgWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, appkit_instance, nullptr);
}

int appkit_register_hotkey(void) {
  // With no window given, WM_HOTKEY with id 1 goes to the calling thread's queue. The call fails
  // when the combination is already registered elsewhere.
  return RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, VK_OEM_COMMA) ? 1 : 0;
}

int appkit_init_input_monitor(void) {
  // An existing keyboard hook ends the call. A missing mouse hook is retried only while the
  // keyboard hook is also missing.
  if (g_keyboard_hook) return 1;
  g_keyboard_hook = SetWindowsHookExW(WH_KEYBOARD_LL, appkit_keyboard_hook_proc, appkit_instance, 0);
  if (g_mouse_hook == nullptr) {
    g_mouse_hook = SetWindowsHookExW(WH_MOUSE_LL, appkit_mouse_hook_proc, appkit_instance, 0);
  }
  // Reports success when at least one of the two hooks is installed.
  return (g_keyboard_hook || g_mouse_hook) ? 1 : 0;
}

// Read and clear: 1 when any counted input happened since the previous call.
int appkit_input_activity(void) {
  int v = g_input_flag;
  g_input_flag = 0;
  return v;
}

// Read and clear, so each event reaches one poll only. Repeated posts of the same id before a poll
// merge into one bit.
int32_t appkit_poll_events(void) {
  std::int32_t v = g_pending_events;
  g_pending_events = 0;
  return v;
}

void appkit_post_command(int32_t id) {
  // A negative bit means the id carries no event, and it is dropped.
  int bit = appkit::EventBitForId(id);
  if (bit >= 0) g_pending_events |= std::int32_t(1) << bit;
}

void appkit_note_hotkey(unsigned int message) {
  // Bit 2, value 4, marks a hot key press.
  if (appkit::IsHotkeyMessage(message)) g_pending_events |= 1 << 2;
}

void appkit_app_deactivate(void) {
  // IsWindow skips a window closed in the meantime. The record is cleared either way, so the
  // foreground is handed back at most once.
  if (appkit_prev_foreground && IsWindow(appkit_prev_foreground)) {
    SetForegroundWindow(appkit_prev_foreground);
  }
  appkit_prev_foreground = nullptr;
}

appkit_wchar* appkit_utf8_to_wide(const char* text) {
  if (text == nullptr) return nullptr;
  // The first call, with length -1, measures the output including the terminator; the second call
  // fills it. n is therefore never 0 on success.
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto* out = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n)));
  if (out == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n) <= 0) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// Both hooks see every input event of the desktop: a comparison, a store and
// the hand-over to the next hook, nothing more.
intptr_t APPKIT_CALLBACK appkit_keyboard_hook_proc(int code, uintptr_t wparam, intptr_t lparam) {
  // KeyboardEventCounts sees only the hook code; the event's content is not read.
  if (appkit::KeyboardEventCounts(code)) g_input_flag = 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

intptr_t APPKIT_CALLBACK appkit_mouse_hook_proc(int code, uintptr_t wparam, intptr_t lparam) {
  // The mouse rule also gets the message id in wparam, so it can count only some kinds of mouse
  // message.
  if (appkit::MouseEventCounts(code, wparam)) g_input_flag = 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

int appkit_status_init(const unsigned char* pixels, int32_t length) {
  return appkit_tray_add_icon(pixels, length);
}

int appkit_tray_add_icon(const unsigned char* pixels, int32_t length) {
  // The icon is made once; later calls return 1 without touching the tray.
  if (g_tray_icon) return 1;
  // Only the exact picture size is accepted, since kTrayPictureBytes bytes are copied from pixels
  // below.
  if (pixels == nullptr || length != static_cast<int32_t>(appkit::kTrayPictureBytes)) return 0;

  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = 32;
  h.bV5Height = -32;  // top-down rows
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) {
    if (color) DeleteObject(color);
    return 0;
  }
  // The bytes go straight into the 32-bit DIB, so they must already be in its blue, green, red,
  // alpha order.
  std::memcpy(bits, pixels, appkit::kTrayPictureBytes);
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  g_tray_icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are freed whether or not the icon was made.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  if (g_tray_icon == nullptr) return 0;

  NOTIFYICONDATAW nid;
  std::memset(&nid, 0, sizeof nid);
  nid.cbSize = sizeof nid;
  // Tray clicks reach the message-only window as kTrayCallbackMessage, where
  // appkit_msg_window_proc handles them.
  nid.hWnd = appkit_msg_window;
  nid.uID = appkit::kTrayIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = appkit::kTrayCallbackMessage;
  nid.hIcon = g_tray_icon;
  wcscpy(nid.szTip, L"nimbra");
  return Shell_NotifyIconW(NIM_ADD, &nid) ? 1 : 0;
}

namespace {
// The hidden top-level window that owns the tray menu, made at first use
// (the message-only window when it cannot be made).
HWND MenuOwner() {
  // A function-local static, so the window is created on the first call only. A failed creation is
  // not retried, and the fallback is used from then on.
  static HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"NimbraMsgWindow", L"", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, appkit_instance, nullptr);
  return owner ? owner : appkit_msg_window;
}
}  // namespace

intptr_t APPKIT_CALLBACK appkit_msg_window_proc(appkit_hwnd window, unsigned int message,
                                                uintptr_t wparam, intptr_t lparam) {
  LRESULT answer = 0;
  // Notifications from controls still parented to this window are routed to the layer windows
  // first.
  if (appkit_forward_adopted(window, message, wparam, lparam, &answer)) return answer;
  // OpensTrayMenu checks the message and the mouse message that the tray puts in lParam.
  if (appkit::OpensTrayMenu(message, lparam)) {
    HMENU menu = CreatePopupMenu();
    if (menu) {
      for (const auto& item : appkit::kTrayMenu) {
        wchar_t* text = appkit_utf8_to_wide(item.text);
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.id), text ? text : L"");
        std::free(text);
      }
      POINT pt{};
      GetCursorPos(&pt);
      // The menu's owner must be the foreground window, or the menu does not
      // close on a click elsewhere. A message-only window has no z-order and
      // cannot be the foreground window, so a hidden top-level window owns
      // the menu.
      HWND owner = MenuOwner();
      SetForegroundWindow(owner);
      // TPM_RETURNCMD returns the chosen item's id, or 0 for none, instead of sending WM_COMMAND.
      // TPM_NONOTIFY suppresses the menu's notification messages.
      int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                   pt.x, pt.y, 0, owner, nullptr));
      DestroyMenu(menu);
      // An empty message posted to the owner after the menu returns, as tray menus commonly do, so
      // that the next opening behaves the same.
      PostMessageW(owner, WM_NULL, 0, 0);
      // The chosen id becomes an event bit like a button's command.
      if (chosen != 0) appkit_post_command(chosen);
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The caller must have opened the clipboard. EmptyClipboard makes the opener the owner and drops
// the old content, even if the conversion below fails.
void appkit_clipboard_write(const char* text) {
  EmptyClipboard();
  if (wchar_t* wide = appkit_utf8_to_wide(text)) {
    std::size_t units = wcslen(wide) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units * sizeof(wchar_t));
    void* p = block ? GlobalLock(block) : nullptr;
    if (p) {
      std::memcpy(p, wide, units * sizeof(wchar_t));
      GlobalUnlock(block);
      // After a successful SetClipboardData the system owns the block, so it is freed here only
      // when that call fails.
      if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
    } else if (block) {
      GlobalFree(block);
    }
    std::free(wide);
  }
  CloseClipboard();
  std::free(g_last_copy);
  // g_last_copy is recorded even when conversion failed. It is null when malloc fails.
  g_last_copy = text ? HeapCopy(text) : nullptr;
}

void appkit_copy_to_pasteboard(const char* text) {
  // If another program holds the clipboard, nothing is written and g_last_copy keeps its old
  // value.
  if (text == nullptr || !OpenClipboard(appkit_msg_window)) return;
  appkit_clipboard_write(text);
}

char* appkit_pasteboard_string(void) {
  // These checks run before opening the clipboard, so text that will be refused never locks it.
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return nullptr;
  // A copy marked private by its program (a password manager) is not read.
  for (const char* name : appkit::kClipboardPrivateFormats) {
    wchar_t* wide = appkit_utf8_to_wide(name);
    UINT format = wide ? RegisterClipboardFormatW(wide) : 0;
    std::free(wide);
    if (format != 0 && IsClipboardFormatAvailable(format)) return nullptr;
  }
  if (!OpenClipboard(appkit_msg_window)) return nullptr;
  char* out = nullptr;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* units = block ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (units) {
    // Count up to the first 0 unit, never beyond the block: another program's
    // data may lack the terminator.
    std::size_t cap = GlobalSize(block) / sizeof(wchar_t);
    std::size_t n = 0;
    while (n < cap && units[n] != 0) ++n;
    // An empty clipboard text gives null, the same as no text.
    if (n > 0) {
      // The length is given explicitly, so the measured byte count excludes a terminator. That is
      // why one extra byte is allocated and set.
      int bytes = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
      if (bytes > 0) {
        out = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes) + 1));
        if (out && WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(n), out, bytes, nullptr,
                                       nullptr) == bytes) {
          out[bytes] = 0;
        } else {
          std::free(out);
          out = nullptr;
        }
      }
    }
    GlobalUnlock(block);
  }
  CloseClipboard();
  // Text equal to the layer's own last write is not reported, so the caller does not pick up its
  // own copies as new content.
  if (out && appkit::IsOwnCopy(g_last_copy, out)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

int32_t appkit_pasteboard_change_count(void) {
  // The system's clipboard sequence number, which changes with each clipboard update; callers
  // compare two readings.
  return static_cast<int32_t>(GetClipboardSequenceNumber());
}

void appkit_paste_text(const char* text) {
  // Without writing the clipboard, Ctrl+V would paste its older content over
  // the user's selection: no keys then.
  if (text == nullptr || !OpenClipboard(appkit_msg_window)) return;
  appkit_clipboard_write(text);
  INPUT in[4] = {};
  // Ctrl down, V down, V up, Ctrl up, in one SendInput batch so the four keys stay in this order.
  const WORD keys[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    in[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, in, sizeof(INPUT));
}

void appkit_open_url(const char* url) {
  // A null or empty URL, or anything IsWebURL refuses, never reaches ShellExecuteW. The shell's
  // "open" verb would also start programs and open files.
  if (url == nullptr || *url == 0 || !appkit::IsWebURL(url)) return;
  wchar_t* wide = appkit_utf8_to_wide(url);
  if (wide == nullptr) return;
  ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL);
  std::free(wide);
}

int appkit_confirm_dialog(const char* title, const char* message, const char* ok,
                          const char* cancel) {
  // Any of these conversions may return null; then no dialog is shown and the result is 0.
  wchar_t* w[4] = {appkit_utf8_to_wide(title), appkit_utf8_to_wide(message),
                   appkit_utf8_to_wide(ok), appkit_utf8_to_wide(cancel)};
  int result = 0;
  // TaskDialogIndirect exists only in Common Controls 6, which the program's
  // manifest selects; look it up so that a process without it still starts.
  using TaskDialogIndirectFn = decltype(&TaskDialogIndirect);
  // The comctl32 picked depends on the process's activation context, and the lookup below fails
  // with version 5.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto task_dialog = comctl ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                  GetProcAddress(comctl, "TaskDialogIndirect")))
                            : nullptr;
  if (w[0] && w[1] && w[2] && w[3] && task_dialog) {
    // Id 1001 is the OK button and 1002 the Cancel button. nDefaultButton makes Cancel the
    // default, so Enter cancels.
    TASKDIALOG_BUTTON buttons[2] = {{1001, w[2]}, {1002, w[3]}};
    TASKDIALOGCONFIG cfg{};
    cfg.cbSize = sizeof cfg;
    cfg.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    cfg.pszWindowTitle = w[0];
    cfg.pszMainIcon = TD_WARNING_ICON;
    cfg.pszContent = w[1];
    cfg.cButtons = 2;
    cfg.pButtons = buttons;
    cfg.nDefaultButton = 1002;
    int pressed = 0;
    // Only a press of the OK button returns 1. Escape and the close box cancel the dialog and give
    // 0, as does any failure.
    if (SUCCEEDED(task_dialog(&cfg, &pressed, nullptr, nullptr)) && pressed == 1001) result = 1;
  }
  // free ignores null, so strings that failed conversion need no check.
  for (auto* p : w) std::free(p);
  return result;
}

}  // extern "C"
