#include "appkit/rules.h"

#include <cstdlib>
#include <cstring>

#include "base/base64.h"

namespace appkit {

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

bool KeyboardEventCounts(int code) { return code == 0; }

bool MouseEventCounts(int code, std::uintptr_t message) {
  return code == 0 &&
         (message == kWmLButtonDown || message == kWmRButtonDown || message == kWmMButtonDown);
}

bool OpensTrayMenu(unsigned message, std::intptr_t notification) {
  return message == kTrayCallbackMessage &&
         (notification == kWmLButtonUp || notification == kWmRButtonUp);
}

std::string_view TrayPictureBase64() {
  static constexpr char kText[] =
#include "appkit/tray_icon.inc"
      ;
  return {kText, sizeof kText - 1};
}

std::optional<std::vector<std::uint8_t>> DecodeTrayPicture(std::string_view base64) {
  auto bytes = base::Base64Decode(base64);
  if (!bytes || bytes->size() != kTrayPictureBytes) return std::nullopt;
  return bytes;
}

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

std::string_view CutAtNul(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string TakePlatformString(char* heap) {
  if (heap == nullptr) return {};
  std::string s(heap);
  std::free(heap);
  return s;
}

std::vector<std::uint8_t> RenderModules(const std::vector<std::uint8_t>& modules, int n, int size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0xFF);
  int scale = size / n;
  if (scale < 1) scale = 1;
  // Negative when the matrix is larger than the bitmap: the symbol is then
  // centred and cut on all sides, never written outside the bitmap.
  int off = (size - n * scale) / 2;
  for (int r = 0; r < n; ++r) {
    int y0 = r * scale + off;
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

}  // namespace appkit
