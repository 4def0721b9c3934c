// The window procedure of the layer's own top-level windows (class
// "NimbraWindow"). The layer has no such windows yet, so every message goes to
// default processing.
#include "appkit/appkit_platform.h"
#include "appkit/appkit_windows_internal.h"

extern "C" intptr_t APPKIT_CALLBACK appkit_window_proc(appkit_hwnd window, unsigned int message,
                                                       uintptr_t wparam, intptr_t lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}
