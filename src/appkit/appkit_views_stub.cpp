// Placeholder bodies of the window, control, painting and image functions:
// every one reports failure until the implementations are in.
#include "appkit/appkit_platform.h"

extern "C" {

// Every creator in this file returns null, the header's failure value. The show, close, placement
// and setter functions below take that null like any handle and do nothing with it.
appkit_hwnd appkit_create_window(double, double, const char*) { return nullptr; }
void appkit_window_show(appkit_hwnd) {}
void appkit_center_on_mouse_screen(appkit_hwnd) {}
void appkit_window_close(appkit_hwnd) {}
void appkit_window_orderout(appkit_hwnd) {}
int appkit_window_visible(appkit_hwnd) { return 0; }
void appkit_add_subview(appkit_hwnd, appkit_hwnd, double, double, double, double) {}
void appkit_make_first_responder(appkit_hwnd, appkit_hwnd) {}
// Rounds without any DPI scaling. For example, 12.5 gives 13 and 12.4 gives 12. A negative value
// has 0.5 added and is then cut toward zero, so -0.7 gives 0.
int32_t appkit_scale_for_dpi(double v) { return static_cast<int32_t>(v + 0.5); }
void appkit_place_view(appkit_hwnd, double, double, double, double) {}
void appkit_set_toggle_state(appkit_hwnd, int) {}
appkit_hwnd appkit_create_button(double, double, double, double, const char*, int32_t, int) {
  return nullptr;
}
appkit_hwnd appkit_create_checkbox(double, double, double, double, const char*) { return nullptr; }
appkit_hwnd appkit_create_label(double, double, double, double, const char*) { return nullptr; }
appkit_hwnd appkit_create_textfield(double, double, double, double, const char*, int) { return nullptr; }
appkit_hwnd appkit_create_popup(double, double, double, double, int32_t) { return nullptr; }
void appkit_button_set_frame(appkit_hwnd, double, double, double, double) {}
void appkit_button_set_title(appkit_hwnd, const char*) {}
void appkit_button_set_state(appkit_hwnd, int) {}
void appkit_button_set_bezel_style(appkit_hwnd, int32_t) {}
void appkit_button_set_font_size(appkit_hwnd, double) {}
int appkit_checkbox_state(appkit_hwnd) { return 0; }
void appkit_checkbox_set_state(appkit_hwnd, int) {}
// Keeps the header's contract for an empty field. When the buffer holds at least one byte, it gets
// an empty string, so a caller never reads stale bytes. A null buffer or a size of 0 or less is
// left untouched. The count returned is 0 in every case.
int32_t appkit_textfield_get(appkit_hwnd, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
void appkit_textfield_set(appkit_hwnd, const char*) {}
void appkit_textfield_set_editable(appkit_hwnd, int) {}
void appkit_label_set_alignment(appkit_hwnd, int32_t) {}
void appkit_popup_add_item(appkit_hwnd, const char*) {}
void appkit_popup_remove_all(appkit_hwnd) {}
void appkit_popup_set_editable(appkit_hwnd, int) {}
// -1 means no selection, as distinct from 0, which would name the first item.
int32_t appkit_popup_index(appkit_hwnd) { return -1; }
void appkit_popup_select(appkit_hwnd, int32_t) {}
// Same contract as appkit_textfield_get: an empty string when there is room for the terminator,
// and 0 bytes reported.
int32_t appkit_popup_get(appkit_hwnd, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
void appkit_popup_set(appkit_hwnd, const char*) {}
void appkit_control_set_hidden(appkit_hwnd, int) {}
void appkit_draw_item(appkit_hwnd, int32_t, uint32_t, appkit_hdc, const appkit_rect*) {}
void appkit_draw_button(appkit_hwnd, int32_t, uint32_t, appkit_hdc, const appkit_rect*) {}
void appkit_draw_checkbox(appkit_hwnd, uint32_t, appkit_hdc, const appkit_rect*) {}
appkit_hwnd appkit_create_image_view(double, double, double, double, const unsigned char*, int32_t,
                                     int32_t) {
  return nullptr;
}
void appkit_image_view_set_pixels(appkit_hwnd, const unsigned char*, int32_t, int32_t) {}
void appkit_image_store_pixels(appkit_hwnd, const unsigned char*, int32_t, int32_t) {}
// Answers 0 to every message without handing it to a default window procedure.
intptr_t APPKIT_CALLBACK appkit_image_view_proc(appkit_hwnd, unsigned int, uintptr_t, intptr_t) {
  return 0;
}

}  // extern "C"
