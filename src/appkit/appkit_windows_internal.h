// Process-wide state of the Win32 native UI layer, shared by its Windows
// source files. Plain values, touched only on the UI thread; created once by
// appkit_init_application and never destroyed.
#pragma once

#include <windows.h>

extern HINSTANCE appkit_instance;
extern HFONT appkit_default_font;    // Segoe UI, 13 pt at the screen's DPI
extern HBRUSH appkit_window_brush;   // #1F1F26
extern HBRUSH appkit_control_brush;  // #2A2A33
extern HWND appkit_msg_window;       // message-only window; set = initialised
// The window that had the foreground before one of ours took it; given back
// and cleared by appkit_app_deactivate.
extern HWND appkit_prev_foreground;

// The screen's vertical logical pixels per inch, as read (may be 0).
int appkit_screen_dpi(void);
// The on field of a control's toggle record; 0 without one.
int appkit_toggle_on(HWND control);
// Hands a command, owner-draw or colour request that reached `self` (the
// message-only window) on to the window the control now sits in. Some
// controls, lists among them, keep notifying the window they were created
// under after SetParent. True when answered.
bool appkit_forward_adopted(HWND self, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* answer);
