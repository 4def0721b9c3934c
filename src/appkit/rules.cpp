/*
 * Pure rules of the native UI layer, kept apart from the Win32 calls: which event bit or action a
 * control id maps to, which hook and tray messages count, decoding the tray picture, frame, DPI
 * and font arithmetic, control style bits, and button and check box colours and geometry. The
 * functions share no state; each result comes only from its arguments and the constants of
 * rules.h. Trunc is the common clamp under placement, scaling and the font cache index.
 */
#include "appkit/rules.h"

#include <cstdlib>
#include <cstring>

#include "base/base64.h"

namespace appkit {

// Maps a control or menu id to its bit in the event word; -1 for ids that set no bit.
int EventBitForId(std::int32_t id) {
  switch (id) {
    case 1001: return 0;   // settings Save
    case 1002: return 1;   // settings Cancel
    case 2003: return 5;   // bubble Copy
    case 2005: return 7;   // bubble Settings
    case 3001: return 8;   // settings model list
    case 4001: return 9;   // tray Settings
    case 4002: return 10;  // tray Exit
    case 3002: return 11;  // settings provider list
    case 5001: return 12;  // bubble tab Correct
    case 5003: return 14;  // bubble tab Analyze
    case 5004: return 15;  // bubble close
    case 6001: return 16;  // settings login / logout
    case 6003: return 18;  // settings register
    case 6004: return 19;  // settings QR code
    case 4003: return 20;  // tray User Guide
    case 6005: return 21;  // settings tab basic
    case 6006: return 22;  // settings tab LLM
    case 2006: return 23;  // bubble first row
    case 2007: return 24;  // bubble second row
    default: return -1;
  }
}

bool IsHotkeyMessage(unsigned message) { return message == kWmHotkey; }

// Hook codes other than 0 carry no input event to count.
bool KeyboardEventCounts(int code) { return code == 0; }

// Only presses of the left, right or middle button count; releases, moves and the wheel do not.
bool MouseEventCounts(int code, std::uintptr_t message) {
  return code == 0 &&
         (message == kWmLButtonDown || message == kWmRButtonDown || message == kWmMButtonDown);
}

// The menu opens on a left or right button release reported through the tray icon's callback
// message, not on the press.
bool OpensTrayMenu(unsigned message, std::intptr_t notification) {
  return message == kTrayCallbackMessage &&
         (notification == kWmLButtonUp || notification == kWmRButtonUp);
}

std::string_view TrayPictureBase64() {
  static constexpr char kText[] =
#include "appkit/tray_icon.inc"
      ;
  // sizeof counts the terminating NUL of the included text, so one is taken off.
  return {kText, sizeof kText - 1};
}

std::optional<std::vector<std::uint8_t>> DecodeTrayPicture(std::string_view base64) {
  auto bytes = base::Base64Decode(base64);
  // A picture that fails to decode or has the wrong byte count is rejected whole.
  if (!bytes || bytes->size() != kTrayPictureBytes) return std::nullopt;
  return bytes;
}

// A null last copy never matches, so before the first write no text counts as the program's own.
bool IsOwnCopy(const char* last_copy, std::string_view text) {
  return last_copy != nullptr && std::string_view(last_copy) == text;
}

bool IsWebURL(std::string_view url) {
  auto has_prefix = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != p[i]) return false;
    }
    return true;
  };
  return has_prefix("http://") || has_prefix("https://");
}

// Without a NUL, find gives npos and the whole string is kept.
std::string_view CutAtNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// The string is copied before std::free, so heap must come from malloc; null gives an empty
// string.
std::string TakePlatformString(char* heap) {
  if (heap == nullptr) return {};
  std::string s(heap);
  std::free(heap);
  return s;
}

// Draws an n x n module matrix into a size x size bitmap of 4 bytes a pixel: all 0xFF, then each
// set module's square has its first three bytes zeroed. The scale is size / n, at least 1, and the
// symbol is centred: n 29 and size 200 give scale 6 and offset (200 - 174) / 2 = 13. n must be
// positive and modules must hold n * n entries.
std::vector<std::uint8_t> RenderModules(const std::vector<std::uint8_t>& modules, int n, int size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0xFF);
  int scale = size / n;
  if (scale < 1) scale = 1;
  // Negative when the matrix is larger than the bitmap: the symbol is then
  // centred and cut on all sides, never written outside the bitmap.
  int off = (size - n * scale) / 2;
  for (int r = 0; r < n; ++r) {
    int y0 = r * scale + off;
    // Later rows only lie lower, so the loop stops at the first one past the bitmap; columns do
    // the same below.
    if (y0 >= size) break;
    for (int c = 0; c < n; ++c) {
      if (!modules[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)]) continue;
      int x0 = c * scale + off;
      if (x0 >= size) break;
      for (int y = y0 < 0 ? 0 : y0; y < y0 + scale && y < size; ++y) {
        for (int x = x0 < 0 ? 0 : x0; x < x0 + scale && x < size; ++x) {
          std::uint8_t* p = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4];
          p[0] = p[1] = p[2] = 0;
        }
      }
    }
  }
  return out;
}

std::int32_t Trunc(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

// Turns a frame with a bottom-left origin into a top-left one: y 10 and h 30 in a client 400 high
// give top 400 - 40 = 360.
Placement PlaceFrame(double x, double y, double w, double h, std::int32_t client_height) {
  return {Trunc(x), client_height - Trunc(y + h), Trunc(w), Trunc(h)};
}

Point CenterIn(std::int32_t work_left, std::int32_t work_top, std::int32_t work_right,
               std::int32_t work_bottom, std::int32_t window_width, std::int32_t window_height) {
  std::int32_t work_width = work_right - work_left;
  std::int32_t work_height = work_bottom - work_top;
  // A window larger than the work area gets an origin before the work area's corner.
  return {work_left + (work_width - window_width) / 2, work_top + (work_height - window_height) / 2};
}

// Adding 0.5 before truncating rounds positive values to the nearest pixel: 10 at 144 dpi gives
// 15. A DPI of 0 or less counts as 96.
std::int32_t ScaleForDpi(double v, int dpi) {
  if (dpi <= 0) dpi = 96;
  return Trunc(v * dpi / 96 + 0.5);
}

// A counter past the last check box id wraps to the first; others pass unchanged.
std::int32_t CheckboxIdFromCounter(std::int32_t counter) {
  return counter >= kLastCheckboxId + 1 ? kFirstCheckboxId : counter;
}

bool IsCheckboxId(std::int32_t id) { return id >= kFirstCheckboxId && id <= kLastCheckboxId; }

// Check boxes only flip on a click, the two lists post only on a selection change, and every other
// id posts on any code.
CommandAction ActionForCommand(std::int32_t id, int code) {
  if (IsCheckboxId(id)) return code == kBnClicked ? CommandAction::FlipCheckbox : CommandAction::None;
  if (id == 3001 || id == 3002) return code == kCbnSelChange ? CommandAction::Post : CommandAction::None;
  return CommandAction::Post;
}

// Rounds the size to the nearest point: 12.6 uses slot 13; sizes outside the cache give -1.
int FontCacheIndex(double size) {
  std::int32_t n = Trunc(size + 0.5);
  return n < 0 || n >= kFontCacheSize ? -1 : n;
}

// 64-bit product, with the quotient rounded half away from zero; a zero divisor gives -1. 13 * 96
// / 72 = 17.33 gives 17.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t q = p / c, r = p % c;
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<std::int64_t>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<std::int32_t>(q);
}

// Negative so the font's height is a character height; 13 pt at 96 dpi gives -17.
std::int32_t FontHeight(int points, int dpi) { return -MulDiv(points, dpi <= 0 ? 96 : dpi, 72); }

// Only bezel 15 changes the style: its button type is replaced by an owner-drawn push-like button.
std::uint32_t BezelStyleBits(std::uint32_t style, std::int32_t bezel) {
  if (bezel != 15) return style;
  return (style & ~(kBsTypeMask | kBsPushLike)) | kBsPushLike | kBsOwnerDraw;
}

// Replaces the two low style bits: alignment 2 gives 2, 1 gives 1, anything else 0.
std::uint32_t AlignmentBits(std::uint32_t style, std::int32_t alignment) {
  std::uint32_t bits = alignment == 2 ? 2u : alignment == 1 ? 1u : 0u;
  return (style & ~3u) | bits;
}

std::uint32_t PopupEditableBits(std::uint32_t style, bool editable) {
  return (style & ~3u) | (editable ? kCbsDropDown : kCbsDropDownList);
}

bool PopupIsEditable(std::uint32_t style) { return (style & 3u) == kCbsDropDown; }

std::uint32_t ButtonStyle() { return kWsChild | kWsTabStop | kBsOwnerDraw; }
std::uint32_t LabelStyle() { return kWsChild | kSsRight | kSsCenterImage; }
std::uint32_t TextFieldStyle(bool secure) {
  return kWsChild | kWsTabStop | kEsAutoHScroll | (secure ? kEsPassword : 0u);
}
// List 3002 is a fixed drop-down list; every other list gets an editable box.
std::uint32_t PopupStyle(std::int32_t tag) {
  return kWsChild | kWsVScroll | kWsTabStop | (tag == 3002 ? kCbsDropDownList : kCbsDropDown);
}

ButtonLook LookFor(std::int32_t id, bool on) {
  if (id == 1001 || id == 2001) return ButtonLook::Accent;
  if (id >= 5001 && id <= 5004) return on ? ButtonLook::Accent : ButtonLook::Tab;
  return ButtonLook::Normal;
}

// Hovering without a press gives the hover face; a press under the pointer returns to the base
// face. A tab that is not hot takes the window colour, so it blends into its window.
ButtonColours ColoursFor(ButtonLook look, std::uint32_t state) {
  bool hot = (state & kOdsHotLight) != 0;
  bool pressed = (state & kOdsSelected) != 0;
  switch (look) {
    case ButtonLook::Accent:
      return {kColourWhite, hot ? kColourAccentHover : kColourAccent,
              hot && !pressed ? kColourAccentHover : kColourAccent};
    case ButtonLook::Tab:
      return {kColourText, hot ? kColourBorder : kColourWindow,
              !hot ? kColourWindow : pressed ? kColourFace : kColourHoverFace};
    case ButtonLook::Normal:
      break;
  }
  return {kColourText, kColourBorder, hot && !pressed ? kColourHoverFace : kColourFace};
}

// Twice a scaled 6 px, so always even: 12 at 96 dpi, 18 at 144.
std::int32_t CornerDiameter(int dpi) { return dpi <= 0 ? 12 : 2 * Trunc(dpi * 6.0 / 96 + 0.5); }

std::int32_t BoxEdge(int dpi) { return dpi <= 0 ? 16 : Trunc(dpi * 16.0 / 96 + 0.5); }

BoxRect CheckboxBox(std::int32_t item_left, std::int32_t item_top, std::int32_t item_bottom,
                    std::int32_t edge) {
  // Centres the box vertically: item 0 to 24 with edge 16 gives top 4.
  std::int32_t top = item_top + (item_bottom - item_top - edge) / 2;
  return {item_left, top, item_left + edge, top + edge};
}

std::uint32_t CheckboxBorder(std::uint32_t state) {
  return (state & kOdsHotLight) ? kColourBoxHoverBorder : kColourBorder;
}

CheckMark CheckMarkFor(const BoxRect& box) {
  // The mark's offsets are fixed pixels and do not grow with the box edge.
  return {{box.left + 3, box.top + 8}, {box.left + 7, box.top + 12}, {box.left + 13, box.top + 4}};
}

std::size_t Utf8FitLength(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8.size();
  std::size_t n = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // would be split; it is dropped whole.
  while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Frees any old buffer first; null pixels or a non-positive size keep the new dimensions with no
// pixels, and a failed allocation also leaves pixels null.
void StoreImagePixels(ImageRecord* record, const unsigned char* pixels, std::int32_t width,
                      std::int32_t height) {
  std::free(record->pixels);
  record->width = width;
  record->height = height;
  record->pixels = nullptr;
  if (pixels != nullptr && width > 0 && height > 0) {
    std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    record->pixels = static_cast<unsigned char*>(std::malloc(n));
    if (record->pixels) std::memcpy(record->pixels, pixels, n);
  }
}

}  // namespace appkit
