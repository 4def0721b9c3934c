// The bubble's platform functions: a flat C interface with two
// implementations, bubble_windows.cpp (Win32) and bubble_headless.cpp (an
// in-memory stand-in driven by tests through bubble/headless.h).
//
// The layer owns the native window, its two owner-drawn text labels (ids
// 10000 English, 10001 Chinese), the text font, the green flag and the span
// table of the last show, and the pointer state. Strings go in as
// NUL-terminated UTF-8 or UTF-16. Lengths are device pixels. Everything here
// runs on the UI thread.
#pragma once

#include <stdint.h>

#include "appkit/appkit_platform.h"

// A device context (HDC).
typedef appkit_hdc bubble_hdc;

#ifdef __cplusplus
extern "C" {
#endif

// A marked run of the English text, in UTF-16 code units.
typedef struct bubble_span {
  int32_t start;
  int32_t len;
} bubble_span;

// At most this many spans are stored (and drawn) per show.
#define BUBBLE_MAX_SPANS 128
// Control ids of the two text labels.
#define BUBBLE_LABEL_EN 10000
#define BUBBLE_LABEL_ZH 10001
// Bits of the pointer flags word.
#define BUBBLE_MOUSE_ENTERED 1
#define BUBBLE_MOUSE_LEFT 2

// Creates the window class "NimbraBubble", the hidden window, the font and
// the two labels; does nothing when the window exists.
void bubble_init(void);
// The bubble window, or null.
appkit_hwnd bubble_content_view(void);

// Lays out and shows en (and zh when neither null nor empty) beside the
// anchor x, y, w, h (screen pixels, y the top edge), with green and the first
// 128 of the n spans. A text too tall for the monitor's work area is shown
// cut to the whole lines that fit (bubble::FitTextHeights); the labels keep
// the whole text but paint only those lines. The sizes go to the pointers that
// are not null: window W and H, English height (as shown) and width, Chinese
// height (as shown) and width. Without a window, or when en converts to no
// characters, nothing happens and nothing is written.
void bubble_show(const char* en, const char* zh, int32_t green, const bubble_span* spans, int32_t n,
                 double x, double y, double w, double h, double* out_w, double* out_h,
                 double* en_h, double* en_w, double* zh_h, double* zh_w);

// The window procedure of the class "NimbraBubble".
intptr_t APPKIT_CALLBACK bubble_wnd_proc(appkit_hwnd window, unsigned int message, uintptr_t wparam,
                                         intptr_t lparam);

// The window's constant alpha: 0 for a < 0, else trunc(min(a, 1) * 255).
void bubble_set_alpha(double a);
// Hides the window and clears the pointer state.
void bubble_hide(void);
// 1 when the window exists and is visible.
int32_t bubble_visible(void);
// 1 while the pointer is inside the client area (as the window procedure saw it).
int32_t bubble_mouse_inside(void);
// The pointer flags word, cleared by the call.
int32_t bubble_mouse_flags(void);

// The text's wrapped width (widest line) and height in the bubble's font;
// both 0 without a device context.
void bubble_measure_text(const appkit_wchar* text, double* width, double* height);

// Called once per laid-out line: the units [start, end) of text, top y.
typedef void (*bubble_line_fn)(bubble_hdc dc, const appkit_wchar* text, int32_t start, int32_t end,
                               int32_t y, void* data);
// Word-wraps text at 278 px with the font selected into dc, calling line (when
// not null) for each line; returns the total height and writes the widest
// line's width to widest (when not null).
int32_t bubble_layout_text(bubble_hdc dc, const appkit_wchar* text, bubble_line_fn line, void* data,
                           int32_t* widest);

// Colour data of bubble_draw_line.
typedef struct bubble_line_colour {
  int32_t green;    // the show's green flag (0 for the Chinese label)
  int32_t english;  // 1 for the English label
} bubble_line_colour;
// Draws one line's words at y in their colours (data: a bubble_line_colour).
void bubble_draw_line(bubble_hdc dc, const appkit_wchar* text, int32_t start, int32_t end, int32_t y,
                      void* data);

#ifdef __cplusplus
}
#endif
