// Focused-text access: reads the control that has the keyboard focus in the
// foreground application (its text, selection, role, web and password flags,
// the window title and the control's rectangle), gives the pointer position,
// and writes a correction back into that control. UI thread only.
//
// The operations sit on the flat platform functions of ax_platform.h; which
// implementation is linked (nimbra_ax on Windows: UI Automation; or
// nimbra_ax_headless: the in-memory stand-in driven through ax/headless.h)
// decides what they reach.
#pragma once

#include <cstdint>
#include <string>

namespace ax {

// Why the focused control was not read.
class SkipReason {
 public:
  constexpr SkipReason() = default;
  constexpr explicit SkipReason(int value) : value_(value) {}
  constexpr int value() const { return value_; }
  // The reason's message; "" for SkipNone and for values outside the table.
  std::string String() const;
  friend constexpr bool operator==(SkipReason, SkipReason) = default;

 private:
  int value_ = 0;
};

inline constexpr SkipReason SkipNone{0};
inline constexpr SkipReason SkipPassword{1};         // "安全字段(密码框)"
inline constexpr SkipReason SkipNoAccessibility{2};  // "应用不暴露辅助功能信息"
inline constexpr SkipReason SkipNotText{3};          // "非文本输入域"

// What one light read of the focused control found.
struct LightSnapshot {
  std::string Text;  // the whole text (UTF-8); always "" for web content
  std::string Sel;   // the selected text; "" when none
  std::string Role;  // "Edit", "Document" or "Other"; "" when not read
  bool IsWeb = false;  // a browser's document that offers no value pattern
  SkipReason Skip;     // SkipNone when the control was read
  friend bool operator==(const LightSnapshot&, const LightSnapshot&) = default;
};

// A rectangle in screen pixels; X, Y is the top-left corner (Y grows down).
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A character range in a control. Never filled on this platform.
struct Range {
  bool Has = false;
  std::int64_t Loc = 0;
  std::int64_t Len = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The result of ReadFocusedContext, in its order: the foreground window's
// title, the target's rectangle, a range (always empty) and the web flag.
struct FocusedContext {
  std::string App;
  Rect Frame;
  Range Sel;
  bool IsWeb = false;
};

struct Point {
  double X = 0, Y = 0;
};

// The result of ReplaceFocused; at most one of the two is true.
struct ReplaceResult {
  bool Replaced = false;  // the control's value now holds the new text
  bool Selected = false;  // the last occurrence of the old text is selected
};

// Reads the focused control (one focus query, at most 16 control-type
// queries, the whole text of the one target). Failures are quiet: an empty
// snapshot with a skip reason, and a rate-limited trace line on stdout.
LightSnapshot ReadFocusedLight();

// The foreground title, the target's rectangle (web content: 1x1 at the
// pointer), the empty range and the web flag; all zero when unreadable.
FocusedContext ReadFocusedContext();

// The pointer's screen position; 0, 0 when it cannot be read.
Point MousePos();

// Replaces the last occurrence of old_text in the focused control's value by
// new_text, or, when that cannot be done, selects the last occurrence so that
// the caller can paste over it. range is ignored on this platform.
ReplaceResult ReplaceFocused(const std::string& old_text, const std::string& new_text,
                             Range range);

}  // namespace ax
