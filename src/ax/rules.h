// The platform-free rules of the focused-text layer, shared by the Win32
// layer and the headless stand-in: the target search over a small element
// interface, the trace and re-creation limits on the 32-bit tick count, the
// browser list, the native-edit selection slice and the last-occurrence
// replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ax/ax_platform.h"

namespace ax::rules {

// The focused element and at most 15 ancestors are examined.
inline constexpr int kSearchBudget = 16;
// A window title is read into 512 UTF-16 units, so at most 511 units.
inline constexpr int kTitleUnits = 511;
// The document range is read with this limit (UTF-16 units).
inline constexpr int kDocumentLimit = 100000;
// The edit-selection query gives up on a window that does not answer in time.
inline constexpr unsigned kEditQueryTimeoutMs = 300;

// What the target search needs from the element tree. Every element the
// interface returns is a reference of the caller's own.
class TargetTree {
 public:
  virtual ~TargetTree() = default;
  // True when the control type query answers S_OK, with the id in *type.
  virtual bool ControlType(ax_element* e, std::int32_t* type) = 0;
  // True when the value pattern can be fetched (the pattern is released).
  virtual bool HasValuePattern(ax_element* e) = 0;
  virtual bool HasWalker() = 0;
  // The parent through the control-view walker; null when there is none.
  virtual ax_element* Parent(ax_element* e) = 0;
  virtual void AddRef(ax_element* e) = 0;
  virtual void Release(ax_element* e) = 0;
  // 1 when the foreground window's process is one of the listed browsers.
  virtual std::int32_t ForegroundIsBrowser() = 0;
};

// The element to read for a focused element start: the first Edit, or
// Document with a value pattern, among start and its ancestors (budget 16);
// else the first Document without value pattern on the way up, web when the
// foreground process is a browser; else null. The result is a reference of
// its own; start stays the caller's. *is_web is written only with a result.
ax_element* FindTarget(TargetTree& tree, ax_element* start, std::int32_t* is_web);

// "Edit", "Document" or "Other" for a control type id.
const char* RoleName(std::int32_t control_type);

// The base name of an image path (after the last backslash) is one of the
// ten listed browsers, compared without ASCII letter case.
bool IsBrowserImage(std::u16string_view image_path);

// Tick-count arithmetic (unsigned 32-bit, so it survives the wrap-around).
// A platform trace line may be written when more than 10000 ms have passed
// since the last one.
class TickGate {
 public:
  // True when a line may be written now; the stored tick then becomes now.
  bool Allow(std::uint32_t now);

 private:
  std::uint32_t last_ = 0;
};
// The automation object may be re-created only when more than 4999 ms have
// passed since the last re-creation.
bool RecreationDue(std::uint32_t now, std::uint32_t last);

// The units start..end (end excluded) of an edit control's value, as the
// EM_GETSEL path reads them: nullopt when start is not below end or the value
// is shorter than end.
std::optional<std::u16string_view> EditSelection(std::u16string_view value, std::uint32_t start,
                                                 std::uint32_t end);

// Byte offset of the occurrence of needle in hay that starts last (exact,
// case-sensitive bytes); npos when none or needle is empty.
std::size_t LastOccurrence(std::string_view hay, std::string_view needle);

// value with its last occurrence of old_text replaced by new_text; nullopt
// when old_text does not occur.
std::optional<std::string> ReplaceLast(std::string_view value, std::string_view old_text,
                                       std::string_view new_text);

// A NUL-terminated malloc copy of s (cut at its first NUL); null when the
// allocation fails. The layers' records (calloc'd, their strings
// malloc'd) are freed by ax_light_free and ax_context_free in rules.cpp.
char* DupString(std::string_view s);

}  // namespace ax::rules
