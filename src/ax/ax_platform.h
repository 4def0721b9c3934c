// Focused-text access, platform functions: a flat C interface with two
// implementations, ax_windows.cpp (UI Automation and a few window queries)
// and ax_headless.cpp (an in-memory stand-in driven by tests through
// ax/headless.h).
//
// Elements are references to UI Automation elements (IUIAutomationElement on
// Windows); every element returned here is a reference of the caller's own,
// given back with ax_release. Records and strings returned here are heap
// blocks; strings are NUL-terminated UTF-8 freed with free(), records are
// freed with their free function. Strings going in are NUL-terminated UTF-8,
// except for the value pattern's value (ax_value, ax_set_value): a control's
// value may hold NUL characters, so it crosses as UTF-8 bytes with their
// count (still followed by a terminating NUL when returned).
// Everything here runs on the UI thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ax_element ax_element;

// One light read of an element (ax_snapshot_light), zeroed at allocation.
typedef struct ax_light {
  int32_t is_web;       // the web flag the caller passed in
  int32_t is_password;  // 1 for a password field
  int32_t ctype;        // the UI Automation control type id; 0 when unreadable
  int32_t sel_diag;     // how the selection was obtained (AX_SEL_*)
  char* role;           // "Edit", "Document" or "Other"
  char* text;           // the whole text; null for web content or when none
  char* sel;            // the selected text; null when none
} ax_light;

// The context of an element (ax_snapshot_context), zeroed at allocation.
typedef struct ax_context {
  char* app;          // the foreground window's title; null when none
  int32_t has_frame;  // 1 when x, y, w, h hold the element's rectangle
  double x, y, w, h;
} ax_context;

// sel_diag codes.
enum {
  AX_SEL_NONE = 0,         // no text pattern, and no selection from the native edit
  AX_SEL_UNAVAILABLE = 1,  // the text pattern's selection cannot be obtained
  AX_SEL_EMPTY = 2,        // no selected range, or no range had text
  AX_SEL_TEXT_PATTERN = 3, // read through the text pattern
  AX_SEL_NATIVE_EDIT = 4   // read from a native edit control (EM_GETSEL)
};

// UI Automation identifiers.
enum {
  AX_CONTROL_EDIT = 50004,
  AX_CONTROL_DOCUMENT = 50030,
  AX_PATTERN_VALUE = 10002,
  AX_PATTERN_TEXT = 10014
};

// The focused element, or null (no automation object, no focus).
ax_element* ax_focused_element(void);
// The element to read, searching start and at most 15 ancestors; null when
// none. *is_web is written only when an element is returned.
ax_element* ax_find_target(ax_element* start, int32_t* is_web);
// The control type id; 0 when it cannot be read.
int32_t ax_control_type(ax_element* element);
// A new record; null only when it cannot be allocated.
ax_light* ax_snapshot_light(ax_element* element, int32_t is_web);
ax_context* ax_snapshot_context(ax_element* element, int32_t is_web);
// Gives a reference back; does nothing for null.
void ax_release(ax_element* element);
// Free a record and its strings; do nothing for null.
void ax_light_free(ax_light* record);
void ax_context_free(ax_context* record);
// The pointer's screen position (0, 0 when it cannot be read).
void ax_mouse_pos(double* x, double* y);

// Writing back.
// The value pattern's current value, whole (NUL characters included), with a
// terminating NUL after it; null when there is none or it is empty. *length
// receives its byte count without the terminator (0 with null); length may
// be null.
char* ax_value(ax_element* element, size_t* length);
// Writes the length bytes of text (UTF-8, NUL characters included) through
// the value pattern as the whole new value: 1 on success, else 0.
int ax_set_value(ax_element* element, const char* text, size_t length);
// Selects the last occurrence of text in the element's document: 1 on
// success, else 0.
int ax_select_text(ax_element* element, const char* text);

#ifdef __cplusplus
}
#endif
