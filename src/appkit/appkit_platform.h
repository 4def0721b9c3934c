// The native UI layer's platform functions: a flat C interface with two
// implementations, appkit_windows.cpp (Win32) and appkit_headless.cpp (an
// in-memory stand-in driven by tests through appkit/headless.h).
//
// Strings go in as NUL-terminated UTF-8 (so a text is cut at its first NUL
// byte) and are converted to UTF-16 inside. Strings coming back are heap
// blocks from malloc that the caller frees with free(). Failure is 0 or null.
// Everything here runs on the UI thread.
#pragma once

#include <stdint.h>

#ifdef _WIN32
#define APPKIT_CALLBACK __stdcall
typedef wchar_t appkit_wchar;  // WCHAR
#else
#define APPKIT_CALLBACK
typedef char16_t appkit_wchar;
#endif

// HWND without <windows.h>: the same opaque struct the Windows headers use.
struct HWND__;
typedef struct HWND__* appkit_hwnd;
// HDC likewise.
struct HDC__;
typedef struct HDC__* appkit_hdc;
// A rectangle with the layout of RECT: left, top, right, bottom.
typedef struct appkit_rect {
  int32_t left, top, right, bottom;
} appkit_rect;

#ifdef __cplusplus
extern "C" {
#endif

// Initialisation, event word, hot key and input monitor.
void appkit_init_application(void);
int appkit_register_hotkey(void);
int appkit_init_input_monitor(void);
int appkit_input_activity(void);
int32_t appkit_poll_events(void);
void appkit_post_command(int32_t id);
void appkit_note_hotkey(unsigned int message);
void appkit_app_deactivate(void);
appkit_wchar* appkit_utf8_to_wide(const char* text);
intptr_t APPKIT_CALLBACK appkit_keyboard_hook_proc(int code, uintptr_t wparam, intptr_t lparam);
intptr_t APPKIT_CALLBACK appkit_mouse_hook_proc(int code, uintptr_t wparam, intptr_t lparam);

// Tray icon and menu.
int appkit_status_init(const unsigned char* pixels, int32_t length);
int appkit_tray_add_icon(const unsigned char* pixels, int32_t length);
intptr_t APPKIT_CALLBACK appkit_msg_window_proc(appkit_hwnd window, unsigned int message,
                                                uintptr_t wparam, intptr_t lparam);

// Clipboard, paste, web pages and the confirmation dialog.
void appkit_copy_to_pasteboard(const char* text);
char* appkit_pasteboard_string(void);
int32_t appkit_pasteboard_change_count(void);
void appkit_paste_text(const char* text);
void appkit_open_url(const char* url);
int appkit_confirm_dialog(const char* title, const char* message, const char* ok,
                          const char* cancel);
// Internal writer: called with the clipboard open; closes it.
void appkit_clipboard_write(const char* text);

// Windows and placement. Frames: doubles, bottom-left origin.
appkit_hwnd appkit_create_window(double w, double h, const char* title);
void appkit_window_show(appkit_hwnd window);
void appkit_center_on_mouse_screen(appkit_hwnd window);
void appkit_window_close(appkit_hwnd window);
void appkit_window_orderout(appkit_hwnd window);
int appkit_window_visible(appkit_hwnd window);
void appkit_add_subview(appkit_hwnd window, appkit_hwnd control, double x, double y, double w,
                        double h);
void appkit_make_first_responder(appkit_hwnd window, appkit_hwnd control);
int32_t appkit_scale_for_dpi(double v);
void appkit_place_view(appkit_hwnd control, double x, double y, double w, double h);
void appkit_set_toggle_state(appkit_hwnd control, int on);
// The window procedure of the class "NimbraWindow".
intptr_t APPKIT_CALLBACK appkit_window_proc(appkit_hwnd window, unsigned int message,
                                            uintptr_t wparam, intptr_t lparam);

// Controls.
appkit_hwnd appkit_create_button(double x, double y, double w, double h, const char* title,
                                 int32_t tag, int is_default);
appkit_hwnd appkit_create_checkbox(double x, double y, double w, double h, const char* title);
appkit_hwnd appkit_create_label(double x, double y, double w, double h, const char* text);
appkit_hwnd appkit_create_textfield(double x, double y, double w, double h, const char* text,
                                    int secure);
appkit_hwnd appkit_create_popup(double x, double y, double w, double h, int32_t tag);
void appkit_button_set_frame(appkit_hwnd control, double x, double y, double w, double h);
void appkit_button_set_title(appkit_hwnd control, const char* title);
void appkit_button_set_state(appkit_hwnd control, int on);
void appkit_button_set_bezel_style(appkit_hwnd control, int32_t style);
void appkit_button_set_font_size(appkit_hwnd control, double size);
int appkit_checkbox_state(appkit_hwnd control);
void appkit_checkbox_set_state(appkit_hwnd control, int on);
// Reads the text into buffer (size bytes, NUL included), cut at the last
// whole character that fits; returns the bytes written before the NUL.
int32_t appkit_textfield_get(appkit_hwnd control, char* buffer, int32_t size);
void appkit_textfield_set(appkit_hwnd control, const char* text);
void appkit_textfield_set_editable(appkit_hwnd control, int editable);
void appkit_label_set_alignment(appkit_hwnd control, int32_t alignment);
void appkit_popup_add_item(appkit_hwnd control, const char* text);
void appkit_popup_remove_all(appkit_hwnd control);
void appkit_popup_set_editable(appkit_hwnd control, int editable);
int32_t appkit_popup_index(appkit_hwnd control);
void appkit_popup_select(appkit_hwnd control, int32_t index);
// As appkit_textfield_get, for the edit text or the selected item.
int32_t appkit_popup_get(appkit_hwnd control, char* buffer, int32_t size);
void appkit_popup_set(appkit_hwnd control, const char* text);
void appkit_control_set_hidden(appkit_hwnd control, int hidden);

// Dark-theme painting of the owner-drawn buttons and check boxes. state holds
// the owner-draw state flags (pressed 0x0001, pointer over 0x0040).
void appkit_draw_item(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc dc,
                      const appkit_rect* rect);
void appkit_draw_button(appkit_hwnd control, int32_t id, uint32_t state, appkit_hdc dc,
                        const appkit_rect* rect);
void appkit_draw_checkbox(appkit_hwnd control, uint32_t state, appkit_hdc dc,
                          const appkit_rect* rect);

// The image view (class "NimbraImage"). Pixels: width x height x 4 bytes,
// blue, green, red, alpha, rows from the top.
appkit_hwnd appkit_create_image_view(double x, double y, double w, double h,
                                     const unsigned char* pixels, int32_t width, int32_t height);
void appkit_image_view_set_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                                  int32_t height);
void appkit_image_store_pixels(appkit_hwnd control, const unsigned char* pixels, int32_t width,
                               int32_t height);
intptr_t APPKIT_CALLBACK appkit_image_view_proc(appkit_hwnd window, unsigned int message,
                                                uintptr_t wparam, intptr_t lparam);

#ifdef __cplusplus
}
#endif
