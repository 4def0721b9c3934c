// Driver of the headless native UI layer (appkit_headless.cpp): an in-memory
// model of what the Win32 layer does, with which tests act as the user and
// as other programs, and see what the layer did. Single-threaded, like the
// UI thread it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/appkit_platform.h"

namespace headless {

// Puts the whole layer back into its state at process start.
void Reset();

// --- The UI thread's message queue (taken by the headless pump) ---
struct Message {
  appkit_hwnd window = nullptr;  // null: a message for the thread itself
  unsigned code = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
};
void Post(const Message& m);
void PostQuit();
// Takes the oldest queued message; false when the queue is empty.
bool TakeMessage(Message* out);
std::size_t QueuedMessages();
// Hands a message to its window's procedure (the pump's dispatch).
void Dispatch(const Message& m);

// --- Initialisation ---
// Makes the next creations of the message-only window fail (or succeed again).
void SetMessageWindowFails(bool fails);
// The message-only window; null before initialisation.
appkit_hwnd MessageWindow();
// How many times initialisation ran its steps.
int InitRuns();
// Makes the UTF-8 to UTF-16 conversion fail (as on an allocation failure).
void SetWideConversionFails(bool fails);

// --- Event word, hot key and input ---
// The event word without clearing it.
std::int32_t PeekEvents();
// Another program already owns Ctrl+Shift+, (registration then fails).
void SetHotkeyTaken(bool taken);
bool HotkeyRegistered();
// The user presses Ctrl+Shift+,: queues the hot-key message for the UI thread
// when the hot key is registered; the key events also pass the keyboard hook.
void PressHotkey();
// The system refuses to install a hook.
void SetHooksRefused(bool keyboard, bool mouse);
bool KeyboardHookInstalled();
bool MouseHookInstalled();
// One keyboard event anywhere on the desktop (through the keyboard hook when
// it is installed).
void KeyEvent(unsigned message = 0x0100);
// One mouse event, e.g. 0x0201 for a left press (through the mouse hook).
void MouseEvent(unsigned message);

// --- Foreground ---
// A window of another application; it exists until DestroyForeignWindow.
appkit_hwnd NewForeignWindow();
void DestroyForeignWindow(appkit_hwnd w);
// What the layer remembers as the window to give the foreground back to
// (set when one of our windows takes the foreground).
void SetPrevForeground(appkit_hwnd w);
appkit_hwnd PrevForeground();
appkit_hwnd Foreground();

// --- Tray icon and menu ---
struct TrayAdd {
  appkit_hwnd window = nullptr;
  std::int32_t icon_id = 0;
  unsigned callback = 0;
  std::string tip;
  std::vector<std::uint8_t> pixels;
};
// The shell refuses to add icons.
void SetTrayAddRefused(bool refused);
// Every icon handed to the shell (including refused ones).
const std::vector<TrayAdd>& TrayAdds();
// The user clicks the tray icon: the shell's notification (a mouse message,
// e.g. 0x0202 left release) is queued for the message-only window. When the
// notification opens the menu, the user then picks `choice` (a menu id, or 0
// to dismiss the menu).
void ClickTrayIcon(unsigned notification, std::int32_t choice);
// The items of the menu shown last (empty when none was shown).
struct ShownItem {
  std::int32_t id;
  std::string text;
};
const std::vector<ShownItem>& LastMenu();
int MenusShown();

// --- Clipboard ---
// Another program copies a text (UTF-8, or UTF-16 units as they are).
void SetClipboardText(std::string_view utf8);
void SetClipboardUnits(std::u16string units);
// Another program copies a text and marks it, with a registered clipboard
// format of the given name beside the text (e.g. a password manager's
// "ExcludeClipboardContentFromMonitorProcessing").
void SetClipboardTextWithFormat(std::string_view utf8, std::string_view format_name);
// Another program copies a picture: no text on the clipboard.
void SetClipboardPicture();
// Another program keeps the clipboard open (opening it fails meanwhile).
void HoldClipboardOpen(bool held);
// The clipboard's text units, nullopt when it holds no text.
std::optional<std::u16string> ClipboardUnits();
bool ClipboardIsOpen();
// The layer's remembered own copy; nullopt before the first write.
std::optional<std::string> LastOwnCopy();

// --- Paste, web pages and the dialog ---
// Every Ctrl+V the layer sent, with the clipboard's text at that moment
// (nullopt when it held none).
const std::vector<std::optional<std::string>>& CtrlVSent();
const std::vector<std::string>& OpenedURLs();
struct Dialog {
  std::string title, message, ok, cancel;
};
inline constexpr int kDialogClosed = 2;   // Esc or the close button (IDCANCEL)
inline constexpr int kDialogFails = -1;   // the dialog cannot be shown
// The button the user will press in the next dialogs (default: close it).
void SetDialogAnswer(int button);
const std::vector<Dialog>& Dialogs();

// --- Windows and controls: the system around the layer ---
using WindowProc = std::intptr_t (*)(appkit_hwnd window, unsigned message, std::uintptr_t wparam,
                                     std::intptr_t lparam);
// The screen's DPI (LOGPIXELSY); 96 at start. Values of 0 or less are kept
// as they are, for the layer to treat.
void SetDpi(int dpi);
// The monitors: their whole areas and their work areas (without the
// taskbar), in screen pixels. At start one monitor of 1280 x 800 with a
// work area of 1280 x 770.
struct Monitor {
  appkit_rect area;
  appkit_rect work;
};
void SetMonitors(const std::vector<Monitor>& monitors);
// The pointer's screen position; (0, 0) at start.
void SetPointer(int x, int y);
// Makes the next creations of windows and controls fail (or succeed again).
void SetCreationFails(bool fails);
// A top-level window made by another part of the program with its own
// procedure (as the bubble makes its own), hidden, with the client size
// given; its controls notify it like any window.
appkit_hwnd NewAppWindow(WindowProc proc, int client_width, int client_height);
// Shows or hides any window (ShowWindow with SW_SHOW / SW_HIDE).
void SetShown(appkit_hwnd window, bool shown);
// Resizes a window's client area (its top-left corner stays).
void SetClientSize(appkit_hwnd window, int width, int height);
// Destroys a window or control (the layer itself never does).
void DestroyWindow(appkit_hwnd window);
// The outer size that a client area gets with the caption, border and
// system menu of the layer's windows.
inline constexpr int kFrameBorder = 3;    // left, right and bottom
inline constexpr int kCaptionHeight = 26; // above the client area, border included

// The owner-draw request's record (the layout of DRAWITEMSTRUCT); lparam of
// WM_DRAWITEM points at one.
struct DrawItem {
  unsigned CtlType = 4;  // ODT_BUTTON
  unsigned CtlID = 0;
  unsigned itemID = 0;
  unsigned itemAction = 1;  // ODA_DRAWENTIRE
  unsigned itemState = 0;
  appkit_hwnd hwndItem = nullptr;
  appkit_hdc hDC = nullptr;
  appkit_rect rcItem{};
  std::uintptr_t itemData = 0;
};

// --- Windows and controls: the user ---
// The user clicks a button or check box (press and release over it): the
// control's click notification (code 0) goes to the window the platform
// notifies. False, and nothing happens, when the control is not visible on
// screen (not shown, or its window hidden) or not a button.
bool Click(appkit_hwnd control);
// The control sends the notification `code` (e.g. 5, a double click) as a
// command to the window the platform notifies.
void Notify(appkit_hwnd control, unsigned code);
// The user picks item `index` of a list from its drop-down (mouse or
// keyboard): the selection, and for an editable list its edit text, become
// that item's, and a selection change (code 1) is notified. False when the
// list is not visible or has no such item.
bool ChooseItem(appkit_hwnd popup, int index);
// The user types text at the end of an edit field or of an editable list's
// edit box (the change is notified: code 0x300 for a field, 5 for a list).
// False when the control is not visible, read-only or not editable.
bool Type(appkit_hwnd control, std::string_view utf8);
// The user presses a window's close box: WM_CLOSE to its procedure. False
// when the window is not visible.
bool PressCloseBox(appkit_hwnd window);

// --- Windows and controls: what would be on screen ---
// The window or control's text.
std::string Text(appkit_hwnd h);
std::u16string TextUnits(appkit_hwnd h);
// A control's rectangle in its parent's client area (top-left origin), or a
// window's client area at its screen position.
struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
};
Frame Placed(appkit_hwnd h);
// A window's outer rectangle (caption and border included), screen pixels.
appkit_rect WindowRect(appkit_hwnd window);
// The window's own shown flag (WS_VISIBLE).
bool IsShown(appkit_hwnd h);
// Shown, and every native parent up to the top-level window shown too.
bool IsVisible(appkit_hwnd h);
// The native parent (the message-only window until adopted).
appkit_hwnd Parent(appkit_hwnd h);
// The window the control sends its notifications to: its parent, except
// for lists, which keep notifying the window they were created under.
appkit_hwnd NotifyTarget(appkit_hwnd control);
std::int32_t ControlId(appkit_hwnd h);
// The class name ("BUTTON", "STATIC", "EDIT", "COMBOBOX", "NimbraImage",
// "NimbraWindow", ...).
std::string ClassName(appkit_hwnd h);
// The style word (WS_*, BS_*, SS_*, ES_*, CBS_* bits).
std::uint32_t Style(appkit_hwnd h);
// A list's items and selected index (-1: none).
std::vector<std::string> Items(appkit_hwnd popup);
int Selection(appkit_hwnd popup);
// An edit field set read-only.
bool ReadOnly(appkit_hwnd field);
// The point size of the control's font (13 for the default font), and an
// identity of the font object (equal for the same cached font).
int FontPoints(appkit_hwnd h);
std::uintptr_t FontId(appkit_hwnd h);
// How many fonts the layer created (the default font included).
int FontsCreated();
// The control with the keyboard focus.
appkit_hwnd Focus();
// The window theme given to a control ("" when none).
std::string Theme(appkit_hwnd h);
// The dark title bar request: the attribute value asked for (0: none).
int DarkTitleBar(appkit_hwnd window);

// The image record kept with an image view (nullopt: none).
struct Image {
  int width = 0, height = 0;
  std::optional<std::vector<std::uint8_t>> pixels;
};
std::optional<Image> ImageOf(appkit_hwnd view);
// Paints an image view through its procedure: the client area's pixels,
// 0xRRGGBB, rows from the top.
std::vector<std::uint32_t> PaintImageView(appkit_hwnd view);

// Paints an owner-drawn control through the window it notifies (WM_DRAWITEM
// with its client rectangle and the state flags), and records what was drawn.
struct Shape {
  enum Kind { FillRect, RoundRect, Polyline, Text } kind = FillRect;
  appkit_rect rect{};               // FillRect, RoundRect, Text
  std::uint32_t fill = 0;           // 0xRRGGBB: FillRect, RoundRect
  std::uint32_t pen = 0;            // RoundRect, Polyline
  int pen_width = 0;                // RoundRect, Polyline
  int corner = 0;                   // RoundRect: the corner ellipse's width and height
  std::vector<std::pair<int, int>> points;  // Polyline
  std::u16string text;              // Text
  std::uint32_t text_colour = 0;    // Text
  bool transparent = false;         // Text: background mode
  unsigned format = 0;              // Text: DT_* flags
  std::uintptr_t font = 0;          // Text: FontId of the font selected
};
struct Painting {
  std::vector<Shape> shapes;
  int objects_left = 0;  // pens and brushes made and not deleted
};
Painting PaintControl(appkit_hwnd control, std::uint32_t state);
// Paints with a request the caller makes up (any control, id, rectangle,
// with or without a device context) straight through appkit_draw_item.
Painting DrawItemDirect(appkit_hwnd control, std::int32_t id, std::uint32_t state, bool with_dc,
                        const appkit_rect* rect);

// The colour answer of the window a control notifies, for that control's
// kind (edit, list or static).
struct ColourAnswer {
  std::uint32_t background = 0;  // 0xRRGGBB
  std::uint32_t text = 0;
  bool transparent = false;
  std::uint32_t brush = 0;  // the returned brush's colour
  bool answered = false;    // a brush came back
};
ColourAnswer ColourRequest(appkit_hwnd control);

}  // namespace headless
