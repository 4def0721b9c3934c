// Decisions of the native UI layer that need no platform call: the event
// word's table, what the input hooks count, the tray menu, the own-copy rule,
// which addresses may be opened, and string hand-over. Both platform
// implementations use these, and they are tested on every build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appkit {

// Message numbers the layer looks at (the Win32 values).
inline constexpr unsigned kWmNull = 0x0000;
inline constexpr unsigned kWmQuit = 0x0012;
inline constexpr unsigned kWmKeyDown = 0x0100;
inline constexpr unsigned kWmKeyUp = 0x0101;
inline constexpr unsigned kWmHotkey = 0x0312;
inline constexpr unsigned kWmMouseMove = 0x0200;
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr unsigned kWmRButtonDown = 0x0204;
inline constexpr unsigned kWmRButtonUp = 0x0205;
inline constexpr unsigned kWmMButtonDown = 0x0207;
inline constexpr unsigned kWmMouseWheel = 0x020A;
inline constexpr unsigned kWmXButtonDown = 0x020B;
inline constexpr unsigned kTrayCallbackMessage = 0x8001;  // WM_APP + 1

// The bit an id raises in the event word, or -1 when the id raises none.
int EventBitForId(std::int32_t id);

// The hot-key message raises bit 2 (whatever the hot-key id).
bool IsHotkeyMessage(unsigned message);

// Whether a low-level hook call raises the activity flag: every keyboard event
// with the action code; of the mouse, only left, right and middle presses.
bool KeyboardEventCounts(int code);
bool MouseEventCounts(int code, std::uintptr_t message);

// The tray icon's notification that opens the menu: a left or right release.
bool OpensTrayMenu(unsigned message, std::intptr_t notification);

struct MenuItem {
  std::int32_t id;
  const char* text;
};
inline constexpr MenuItem kTrayMenu[] = {{4001, "Settings"}, {4003, "User Guide"}, {4002, "Exit"}};
inline constexpr std::int32_t kTrayIconId = 1;
inline constexpr const char* kTrayTip = "nimbra";

// The tray picture: 32 x 32 pixels of 4 bytes.
inline constexpr std::size_t kTrayPictureBytes = 32 * 32 * 4;
// The program's tray picture as base64 text.
std::string_view TrayPictureBase64();
// Decodes a picture; nullopt unless it is valid base64 of exactly 4096 bytes.
std::optional<std::vector<std::uint8_t>> DecodeTrayPicture(std::string_view base64);

// A clipboard text equal, byte for byte, to the layer's own last copy counts
// as no text.
bool IsOwnCopy(const char* last_copy, std::string_view text);

// Registered clipboard formats by which a program (a password manager)
// asks clipboard monitors to leave its copy alone: a text offered beside one
// of them counts as no text.
inline constexpr const char* kClipboardPrivateFormats[] = {"ExcludeClipboardContentFromMonitorProcessing",
                                                          "Clipboard Viewer Ignore"};

// Only web addresses may be handed to the shell: "http://" or "https://"
// (letter case of the scheme ignored) followed by something. The shell would
// run any other string as a file or a command.
bool IsWebURL(std::string_view url);

// --- Windows, controls and painting ---

inline constexpr unsigned kWmPaint = 0x000F;
inline constexpr unsigned kWmClose = 0x0010;
inline constexpr unsigned kWmDrawItem = 0x002B;
inline constexpr unsigned kWmNcDestroy = 0x0082;
inline constexpr unsigned kWmCommand = 0x0111;
inline constexpr unsigned kWmCtlColorEdit = 0x0133;
inline constexpr unsigned kWmCtlColorListBox = 0x0134;
inline constexpr unsigned kWmCtlColorStatic = 0x0138;

// Style bits (the Win32 values).
inline constexpr std::uint32_t kWsChild = 0x40000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kWsVScroll = 0x00200000;
inline constexpr std::uint32_t kWsTabStop = 0x00010000;
inline constexpr std::uint32_t kBsOwnerDraw = 0x0000000B;
inline constexpr std::uint32_t kBsTypeMask = 0x0000000F;
inline constexpr std::uint32_t kBsPushLike = 0x00001000;
inline constexpr std::uint32_t kSsRight = 0x00000002;
inline constexpr std::uint32_t kSsCenterImage = 0x00000200;
inline constexpr std::uint32_t kEsAutoHScroll = 0x00000080;
inline constexpr std::uint32_t kEsPassword = 0x00000020;
inline constexpr std::uint32_t kCbsDropDown = 0x00000002;
inline constexpr std::uint32_t kCbsDropDownList = 0x00000003;

// Notification codes.
inline constexpr int kBnClicked = 0;
inline constexpr int kBnDoubleClicked = 5;
inline constexpr int kCbnSelChange = 1;
inline constexpr int kCbnEditChange = 5;
inline constexpr int kEnChange = 0x0300;

// Owner-draw state flags the painters use.
inline constexpr std::uint32_t kOdsSelected = 0x0001;  // pressed
inline constexpr std::uint32_t kOdsHotLight = 0x0040;  // pointer over the item

// Text placement flags of the painters.
inline constexpr unsigned kDtCenter = 0x0001;
inline constexpr unsigned kDtVCenter = 0x0004;
inline constexpr unsigned kDtSingleLine = 0x0020;
inline constexpr unsigned kDtNoPrefix = 0x0800;
inline constexpr unsigned kButtonTextFormat = kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix;
inline constexpr unsigned kCheckboxTextFormat = kDtVCenter | kDtSingleLine | kDtNoPrefix;
// A painter draws at most this many UTF-16 units of a control's text.
inline constexpr int kPaintTextUnits = 255;

// The theme's colours, 0xRRGGBB.
inline constexpr std::uint32_t kColourWindow = 0x1F1F26;
inline constexpr std::uint32_t kColourFace = 0x2A2A33;
inline constexpr std::uint32_t kColourHoverFace = 0x353540;
inline constexpr std::uint32_t kColourBorder = 0x3A3A44;
inline constexpr std::uint32_t kColourText = 0xE8E8EC;
inline constexpr std::uint32_t kColourAccent = 0x3AA64F;
inline constexpr std::uint32_t kColourAccentHover = 0x46C45F;
inline constexpr std::uint32_t kColourBoxHoverBorder = 0x9A9AA6;
inline constexpr std::uint32_t kColourWhite = 0xFFFFFF;
// 0xRRGGBB as the platform's 0x00BBGGRR.
constexpr std::uint32_t ToColorref(std::uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// trunc(x) as a 32-bit integer (toward zero, clamped to the 32-bit range).
std::int32_t Trunc(double x);

// A rectangle in top-left coordinates of the parent's client area.
struct Placement {
  std::int32_t left, top, width, height;
  bool operator==(const Placement&) const = default;
};
// Where a frame (bottom-left origin) lands in a client area `client_height`
// pixels high.
Placement PlaceFrame(double x, double y, double w, double h, std::int32_t client_height);

// The top-left corner that centres a window of the given outer size in a
// work area (32-bit arithmetic, spare pixels halved toward zero).
struct Point {
  std::int32_t x, y;
  bool operator==(const Point&) const = default;
};
Point CenterIn(std::int32_t work_left, std::int32_t work_top, std::int32_t work_right,
               std::int32_t work_bottom, std::int32_t window_width, std::int32_t window_height);

// v at 96 DPI converted to `dpi` (0 or less reads as 96), rounded half up.
std::int32_t ScaleForDpi(double v, int dpi);

// Check box ids: the counter's value, or 6100 once it passed 6163.
inline constexpr std::int32_t kFirstCheckboxId = 6100;
inline constexpr std::int32_t kLastCheckboxId = 6163;
std::int32_t CheckboxIdFromCounter(std::int32_t counter);
bool IsCheckboxId(std::int32_t id);

// What the window procedure does with a command from a child control.
enum class CommandAction { None, FlipCheckbox, Post };
CommandAction ActionForCommand(std::int32_t id, int code);

// The font cache's index for a point size: the nearest whole size (halves
// up), or -1 when outside 0..63.
inline constexpr int kFontCacheSize = 64;
int FontCacheIndex(double size);
// A font's height for a point size: -MulDiv(points, dpi, 72), dpi 0 or less
// read as 96.
std::int32_t FontHeight(int points, int dpi);
// MulDiv: a * b / c rounded to the nearest integer (halves away from zero);
// -1 when c is 0.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Style words after the style methods. Each answers the new word; callers
// write it back only when it differs.
std::uint32_t BezelStyleBits(std::uint32_t style, std::int32_t bezel);
std::uint32_t AlignmentBits(std::uint32_t style, std::int32_t alignment);
std::uint32_t PopupEditableBits(std::uint32_t style, bool editable);
bool PopupIsEditable(std::uint32_t style);
// The style word of each control kind at creation.
std::uint32_t ButtonStyle();
std::uint32_t LabelStyle();
std::uint32_t TextFieldStyle(bool secure);
std::uint32_t PopupStyle(std::int32_t tag);

// The owner-draw painters' choices.
enum class ButtonLook { Accent, Tab, Normal };
ButtonLook LookFor(std::int32_t id, bool on);
struct ButtonColours {
  std::uint32_t text, border, fill;
  bool operator==(const ButtonColours&) const = default;
};
ButtonColours ColoursFor(ButtonLook look, std::uint32_t state);
// Corner diameter of a button and edge of a check box at a DPI.
std::int32_t CornerDiameter(int dpi);
std::int32_t BoxEdge(int dpi);
struct BoxRect {
  std::int32_t left, top, right, bottom;
  bool operator==(const BoxRect&) const = default;
};
BoxRect CheckboxBox(std::int32_t item_left, std::int32_t item_top, std::int32_t item_bottom, std::int32_t edge);
// An unchecked box's border.
std::uint32_t CheckboxBorder(std::uint32_t state);
// The check mark's three points, relative to nothing: absolute pixels.
struct CheckMark {
  Point a, b, c;
};
CheckMark CheckMarkFor(const BoxRect& box);
inline constexpr int kCheckboxCorner = 6;
inline constexpr int kCheckboxLabelGap = 6;

// UTF-8 cut to at most max_bytes, at the end of the last whole character
// that fits: the length to keep.
std::size_t Utf8FitLength(std::string_view utf8, std::size_t max_bytes);

// The buffer a field's text is read into: at most 8191 bytes and a NUL.
inline constexpr int kFieldBufferBytes = 8192;

// Renders a module matrix (n x n, row by row, non-zero = dark) into a
// size x size bitmap of 4-byte pixels (blue, green, red, alpha), black on
// white, the matrix centred with the odd spare pixel right and bottom.
// Modules reaching past the bitmap are cut off. size must be above 0.
std::vector<std::uint8_t> RenderModules(const std::vector<std::uint8_t>& modules, int n, int size);

// What a platform function sees of a text: everything before its first NUL.
std::string_view CutAtNul(std::string_view s);

// Takes a heap string returned by the platform layer: copies it and frees the
// block; null gives "".
std::string TakePlatformString(char* heap);

// The picture of an image view, as both layers keep it: width × height
// pixels of 4 bytes each, in a malloc'd block (null: no picture).
struct ImageRecord {
  std::int32_t width;
  std::int32_t height;
  unsigned char* pixels;
};

// Replaces the record's picture with a copy of pixels; no picture when
// pixels is null, a side is not positive or the copy cannot be allocated.
void StoreImagePixels(ImageRecord* record, const unsigned char* pixels, std::int32_t width,
                      std::int32_t height);

}  // namespace appkit
