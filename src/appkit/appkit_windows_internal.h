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
