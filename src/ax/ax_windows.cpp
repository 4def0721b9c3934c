// UI Automation layer (interface stub).
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "ax/ax_platform.h"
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
