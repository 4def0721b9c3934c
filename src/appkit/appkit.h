// The native UI layer's operations for the core: initialisation, the event
// word, the hot key, the input monitor, the tray icon, the clipboard, pasting,
// opening web pages and the confirmation dialog. UI thread only. They sit on
// the flat platform functions of appkit_platform.h; which implementation is
// linked (nimbra_appkit on Windows, nimbra_appkit_headless for tests) decides
// whether they reach Win32 or the in-memory stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appkit/appkit_platform.h"

namespace appkit {

// The event word's bits: each stands for one control id, menu id or the hot
// key. Bits accumulate until PollEvents reads and clears them.
inline constexpr int EventSettingsSave = 1 << 0;       // id 1001
inline constexpr int EventSettingsCancel = 1 << 1;     // id 1002
inline constexpr int EventHotkey = 1 << 2;             // the hot key Ctrl+Shift+,
inline constexpr int EventBubbleCopy = 1 << 5;         // id 2003
inline constexpr int EventBubbleSettings = 1 << 7;     // id 2005
inline constexpr int EventSettingsModel = 1 << 8;      // id 3001
inline constexpr int EventTraySettings = 1 << 9;       // id 4001
inline constexpr int EventTrayExit = 1 << 10;          // id 4002
inline constexpr int EventSettingsProvider = 1 << 11;  // id 3002
inline constexpr int EventBubbleTabCorrect = 1 << 12;  // id 5001
inline constexpr int EventBubbleTabAnalyze = 1 << 14;  // id 5003
inline constexpr int EventBubbleClose = 1 << 15;       // id 5004
inline constexpr int EventSettingsLogin = 1 << 16;     // id 6001
inline constexpr int EventSettingsRegister = 1 << 18;  // id 6003
inline constexpr int EventSettingsQR = 1 << 19;        // id 6004
inline constexpr int EventTrayGuide = 1 << 20;         // id 4003
inline constexpr int EventSettingsTabBasic = 1 << 21;  // id 6005
inline constexpr int EventSettingsTabLLM = 1 << 22;    // id 6006
inline constexpr int EventBubbleRow0 = 1 << 23;        // id 2006
inline constexpr int EventBubbleRow1 = 1 << 24;        // id 2007

// Initialises the process's user interface once; later calls do nothing.
void InitApplication();
// Registers Ctrl+Shift+, for the UI thread; false when that failed.
bool RegisterHotkey();
// Installs the keyboard and mouse activity hooks; true when at least one is in.
bool InitInputMonitor();
// Reads and clears the input-activity flag.
bool ConsumeInputActivity();
// Reads and clears the event word (never negative).
int PollEvents();
// Gives the foreground back to the window that had it before ours.
void Deactivate();

// Adds the tray icon (once per process); true when it is in the notification area.
bool InitStatusBar();

// Puts s on the clipboard and remembers it as the layer's own copy.
void CopyToPasteboard(const std::string& s);
// The clipboard's text; "" when there is none, when it cannot be read, or
// when it equals the layer's own last copy, or when the copying program marked
// it as private (a password manager's registered format
// "ExcludeClipboardContentFromMonitorProcessing" or "Clipboard Viewer Ignore"
// beside the text).
std::string ClipboardString();
// The clipboard's change counter; compare for change only.
int ClipboardChangeCount();
// Puts s on the clipboard and sends Ctrl+V to whatever has the keyboard
// focus. When the clipboard cannot be opened no keys are sent: they would
// paste the clipboard's older content over the user's selection.
void PasteText(const std::string& s);
// Opens an http or https address in the default browser; anything else
// (other schemes, file paths, commands, "") does nothing.
void OpenURL(const std::string& url);
// Asks a yes-or-no question in a modal dialog; true only for the ok button.
bool ConfirmDialog(const std::string& title, const std::string& message, const std::string& ok,
                   const std::string& cancel);

// --- Windows, controls and the QR image view ---
//
// Frames are in physical pixels with a bottom-left origin: x from the left
// edge of the parent's client area, y from its bottom edge up to the bottom
// edge of the object. The frame fields keep what the caller asked for,
// untruncated; the layer converts them into the platform's top-left
// coordinates only when it places a control. The records belong to the
// caller, and nothing here destroys the native object behind one. A window
// record must stay at one address while controls refer to it as their parent.

// The layout shared by every native object of the layer.
struct Handle {
  appkit_hwnd hwnd = nullptr;  // the window or control; null when creation failed
  double x = 0;                // left edge of the frame
  double y = 0;                // bottom edge of the frame, upward from the parent's bottom
  double w = 0;                // frame width
  double h = 0;                // frame height
  Handle* parent = nullptr;    // the window it was added to; none before that
  bool hidden = false;         // the last value given to SetHidden
};

struct Button;
struct TextField;
struct Label;
struct Popup;
struct Checkbox;
struct ImageView;

// A fixed-size top-level window of the class "NimbraWindow" with a dark title
// bar. Closing it only hides it.
struct Window : Handle {
  // Remembers the window in front, then shows, activates and focuses this one.
  void Show();
  // Centres the window on the work area of the monitor under the pointer.
  void CenterOnMouseScreen();
  // Hide the window (both the same).
  void Close();
  void OrderOut();
  // True when the platform reports the window visible.
  bool Visible() const;
  // Adopts, places by its frame and shows a control; its `hidden` flag is not
  // consulted. An image view without a native control is skipped, and so is
  // a value of any other kind.
  void AddSubview(Button& v);
  void AddSubview(TextField& v);
  void AddSubview(Label& v);
  void AddSubview(Popup& v);
  void AddSubview(Checkbox& v);
  void AddSubview(ImageView& v);
  template <typename Other>
  void AddSubview(Other&) {}
  // Gives the keyboard focus to the control.
  void MakeFirstResponder(const Handle& control);
};

// Creates a hidden window with a client area of w x h pixels; frame 0, 0, w, h.
Window NewWindow(double w, double h, const std::string& title);
// Wraps an existing window so that controls can be added to it; frame all 0.
Window NewHandle(appkit_hwnd window);

// An owner-drawn push button; its tag is its control id and selects its
// event bit.
struct Button : Handle {
  // Stores the frame and places the button in its current parent.
  void SetFrame(double x, double y, double w, double h);
  void SetTitle(const std::string& title);
  // Records the on/off state (only ids 5001 to 5004 look different when on).
  void SetState(bool on);
  // Only style 15 has an effect (it adds the push-like bit).
  void SetBezelStyle(int style);
  // The nearest whole point size 0 to 63; 0 gives the default 13-point font.
  void SetFontSize(double size);
  void SetHidden(bool hidden);
};

// An owner-drawn check box with an automatic id (6100 to 6163); a click flips
// it and raises no event bit.
struct Checkbox : Handle {
  bool State() const;
  void SetState(bool on);
  void SetHidden(bool hidden);
};

// A single-line edit field (id 0, raises nothing).
struct TextField : Handle {
  std::string String() const;  // at most 8191 bytes, cut at a whole character
  void SetString(const std::string& s);
  void SetEditable(bool editable);
  void SetHidden(bool hidden);
};

// A static label, right-aligned and vertically centred at creation.
struct Label : Handle {
  void SetString(const std::string& s);
  // 1 centre, 2 right, anything else left.
  void SetAlignment(int a);
  void SetHidden(bool hidden);
};

// A drop-down list; its tag is its control id. A selection change made by the
// user raises the id's bit; changes made from code raise nothing.
struct Popup : Handle {
  void AddItem(const std::string& s);
  void RemoveAllItems();
  void SetEditable(bool editable);
  int Index() const;  // -1 when nothing is selected
  void SelectIndex(int i);
  // Editable: the edit box's text; otherwise the selected item's ("" for none).
  std::string String() const;
  // Editable: sets the edit box's text; otherwise selects the first item that
  // begins with s, letter case ignored (no match: selection unchanged).
  void SetString(const std::string& s);
  void SetHidden(bool hidden);
};

// Shows the QR Code of a text, stretched over the view.
struct ImageView : Handle {
  void SetText(const std::string& text);
  void SetHidden(bool hidden);
};

// The constructors: hidden controls under the layer's message-only window,
// placed only when added to a window. isDefault has no effect.
Button NewButton(double x, double y, double w, double h, const std::string& title, int tag,
                 bool isDefault);
Checkbox NewCheckbox(double x, double y, double w, double h, const std::string& title);
Label NewLabel(double x, double y, double w, double h, const std::string& text);
TextField NewTextField(double x, double y, double w, double h, const std::string& text, bool secure);
Popup NewPopup(double x, double y, double w, double h, int tag);
ImageView NewImageView(double x, double y, double w, double h, const std::string& text);

// The QR Code of text (level M) as a size x size bitmap, rows from the top,
// 4 bytes per pixel (blue, green, red, alpha): black modules on white, the
// symbol with its quiet zone centred. nullopt for an empty text, a size of 0
// or less, or a text too long for a QR Code.
std::optional<std::vector<std::uint8_t>> qrPixels(const std::string& text, int size);
// The bitmap edge for a view w pixels wide: w at the screen's DPI, at least 8.
int qrPixelSize(double w);

}  // namespace appkit
