#pragma GCC diagnostic ignored "-Wunused-parameter"
// Interface stub; replaced by the in-memory model.
#include "ax/headless.h"

#include <cstdlib>

namespace headless_ax {
namespace { std::vector<std::string> g_empty; }
void Reset() {  }
Id NewElement(std::int32_t control_type, Id parent) { return 0; }
void SetControlTypeUnreadable(Id e, bool unreadable) {  }
void SetValuePattern(Id e, std::optional<std::string> value, bool read_only) {  }
void SetTextPattern(Id e, std::optional<std::string> document) {  }
void SetSelectionUnavailable(Id e, bool unavailable) {  }
void SetNativeWindow(Id e, std::string_view class_name, bool answers_em_getsel) {  }
void SetPassword(Id e, bool password) {  }
void SetBounds(Id e, std::optional<ax::Rect> r) {  }
Id FocusPlainEdit(std::string_view text) { return 0; }
Id FocusRichDocument(std::string_view text) { return 0; }
Id FocusPasswordBox(std::string_view text) { return 0; }
void Focus(Id e) {  }
Id Focused() { return 0; }
void Type(std::string_view utf8) {  }
void Select(int start, int end) {  }
void SelectRanges(const std::vector<std::pair<int, int>>& ranges) {  }
void SetForeground(std::string_view title, std::string_view image_path) {  }
void ClearForeground() {  }
void SetPointer(double x, double y) {  }
void SetPointerUnreadable(bool unreadable) {  }
void SetAutomationUnavailable(bool unavailable) {  }
void SetWalkerUnavailable(bool unavailable) {  }
void SetFocusQueryFails(bool fails) {  }
void SetAllocationFails(bool fails) {  }
void AdvanceTime(std::uint32_t milliseconds) {  }
std::string ValueOf(Id e) { return {}; }
std::string DocumentOf(Id e) { return {}; }
std::pair<int, int> SelectionOf(Id e) { return {}; }
int ValueWrites() { return 0; }
int AutomationCreations() { return 0; }
int LiveReferences() { return 0; }
const std::vector<std::string>& ReadingTrace() { return g_empty; }
const std::vector<std::string>& PlatformTrace() { return g_empty; }
}  // namespace headless_ax

extern "C" {
ax_element* ax_focused_element(void) { return nullptr; }
ax_element* ax_find_target(ax_element* start, int32_t* is_web) { return nullptr; }
int32_t ax_control_type(ax_element* element) { return 0; }
ax_light* ax_snapshot_light(ax_element* element, int32_t is_web) { return nullptr; }
ax_context* ax_snapshot_context(ax_element* element, int32_t is_web) { return nullptr; }
void ax_release(ax_element* element) {}
void ax_light_free(ax_light* record) {}
void ax_context_free(ax_context* record) {}
void ax_mouse_pos(double* x, double* y) {}
char* ax_value(ax_element* element) { return nullptr; }
int ax_set_value(ax_element* element, const char* text) { return 0; }
int ax_select_text(ax_element* element, const char* text) { return 0; }
}
