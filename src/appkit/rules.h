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

// Only web addresses may be handed to the shell: "http://" or "https://"
// (letter case of the scheme ignored) followed by something. The shell would
// run any other string as a file or a command.
bool IsWebURL(std::string_view url);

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

}  // namespace appkit
