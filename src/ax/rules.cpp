#include "ax/rules.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace ax::rules {

ax_element* FindTarget(TargetTree& tree, ax_element* start, std::int32_t* is_web) {
  if (start == nullptr) return nullptr;
  tree.AddRef(start);
  ax_element* current = start;
  ax_element* found = nullptr;
  ax_element* document = nullptr;  // the first Document without value pattern
  int budget = kSearchBudget;
  while (current != nullptr) {
    std::int32_t type = 0;
    if (tree.ControlType(current, &type)) {
      if (type == AX_CONTROL_EDIT) {
        found = current;
        break;
      }
      if (type == AX_CONTROL_DOCUMENT) {
        if (tree.HasValuePattern(current)) {
          found = current;
          break;
        }
        if (document == nullptr) {
          tree.AddRef(current);
          document = current;
        }
      }
    }
    if (!tree.HasWalker()) {
      tree.Release(current);
      break;
    }
    ax_element* parent = tree.Parent(current);
    tree.Release(current);
    current = nullptr;
    if (parent == nullptr) break;
    if (--budget == 0) {
      tree.Release(parent);
      break;
    }
    current = parent;
  }
  if (found != nullptr) {
    if (document != nullptr) tree.Release(document);
    *is_web = 0;
    return found;
  }
  if (document != nullptr) {
    *is_web = tree.ForegroundIsBrowser();
    return document;
  }
  return nullptr;
}

const char* RoleName(std::int32_t control_type) {
  switch (control_type) {
    case AX_CONTROL_EDIT:
      return "Edit";
    case AX_CONTROL_DOCUMENT:
      return "Document";
    default:
      return "Other";
  }
}

namespace {
bool EqualFoldAscii(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = static_cast<unsigned char>(b[i]);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool IsBrowserImage(std::u16string_view image_path) {
  static constexpr std::array<std::string_view, 10> kBrowsers = {
      "chrome.exe", "msedge.exe", "chromium.exe", "brave.exe",    "firefox.exe",
      "opera.exe",  "vivaldi.exe", "iexplore.exe", "arc.exe", "tor.exe"};
  std::size_t slash = image_path.rfind(u'\\');
  std::u16string_view base =
      slash == std::u16string_view::npos ? image_path : image_path.substr(slash + 1);
  for (std::string_view name : kBrowsers) {
    if (EqualFoldAscii(base, name)) return true;
  }
  return false;
}

bool TickGate::Allow(std::uint32_t now) {
  if (static_cast<std::uint32_t>(now - last_) > 10000u) {
    last_ = now;
    return true;
  }
  return false;
}

bool RecreationDue(std::uint32_t now, std::uint32_t last) {
  return static_cast<std::uint32_t>(now - last) > 4999u;
}

std::optional<std::u16string_view> EditSelection(std::u16string_view value, std::uint32_t start,
                                                 std::uint32_t end) {
  if (start >= end) return std::nullopt;
  if (value.size() < end) return std::nullopt;
  return value.substr(start, end - start);
}

std::size_t LastOccurrence(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return std::string_view::npos;
  return hay.rfind(needle);
}

std::optional<std::string> ReplaceLast(std::string_view value, std::string_view old_text,
                                       std::string_view new_text) {
  std::size_t at = LastOccurrence(value, old_text);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(value.size() - old_text.size() + new_text.size());
  out.append(value.substr(0, at));
  out.append(new_text);
  out.append(value.substr(at + old_text.size()));
  return out;
}

char* DupString(std::string_view s) {
  std::size_t n = s.find('\0');
  if (n == std::string_view::npos) n = s.size();
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), n);
  p[n] = '\0';
  return p;
}

}  // namespace ax::rules

// Both layers allocate their records with calloc and the records' strings
// with malloc, so freeing them is the same for both.
extern "C" {

void ax_light_free(ax_light* record) {
  if (record == nullptr) return;
  std::free(record->role);
  std::free(record->text);
  std::free(record->sel);
  std::free(record);
}

void ax_context_free(ax_context* record) {
  if (record == nullptr) return;
  std::free(record->app);
  std::free(record);
}

}  // extern "C"
