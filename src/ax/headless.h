// Driver of the headless focused-text layer (ax_headless.cpp): an in-memory
// model of the UI Automation tree of the foreground application, with which
// tests act as the user (focus a field, type, select, switch to a browser)
// and as the other application, and see what the layer read and wrote.
// Single-threaded, like the UI thread it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ax/ax.h"
#include "ax/ax_platform.h"

namespace headless_ax {

// Puts the whole layer back into its state at process start: no elements,
// no focus, no foreground window, no automation object yet, the clocks at
// their start, trace lines cleared.
void Reset();

// --- Elements ---
// An element of the model, named by a small positive number; 0 is none.
using Id = int;
inline constexpr Id kNone = 0;
inline constexpr std::int32_t kEdit = AX_CONTROL_EDIT;          // 50004
inline constexpr std::int32_t kDocument = AX_CONTROL_DOCUMENT;  // 50030
inline constexpr std::int32_t kButton = 50000;
inline constexpr std::int32_t kPane = 50033;

// A new element of the given control type under parent (kNone: a top-level
// element). It has no patterns, no native window handle, and a readable
// rectangle of zero size.
Id NewElement(std::int32_t control_type, Id parent = kNone);
// The control type query fails (does not answer S_OK).
void SetControlTypeUnreadable(Id e, bool unreadable = true);
// Gives the element a value pattern holding value (UTF-8; NUL characters
// are kept, as in every text this driver takes and gives); a read-only one
// refuses writes. nullopt takes the value pattern away.
void SetValuePattern(Id e, std::optional<std::string> value, bool read_only = false);
// Gives the element a text pattern whose document holds text. nullopt takes
// the text pattern away.
void SetTextPattern(Id e, std::optional<std::string> document);
// The text pattern's selection cannot be obtained (GetSelection fails).
void SetSelectionUnavailable(Id e, bool unavailable = true);
// Gives the element a native window handle of a window of class class_name
// that answers EM_GETSEL (an edit control) or does not (answers 0).
void SetNativeWindow(Id e, std::string_view class_name, bool answers_em_getsel = true);
void SetPassword(Id e, bool password = true);
// The bounding rectangle; nullopt makes it unreadable.
void SetBounds(Id e, std::optional<ax::Rect> r);

// Shorthands for the usual fields, each focused at once:
// a plain edit control (Edit, value pattern, native EDIT window answering
// EM_GETSEL, no text pattern), holding text;
Id FocusPlainEdit(std::string_view text = "");
// a rich text document (Document, text pattern, no value pattern);
Id FocusRichDocument(std::string_view text = "");
// a password box (a plain edit control with the password flag).
Id FocusPasswordBox(std::string_view text = "");

// --- The user ---
// Puts the keyboard focus on e (kNone: no focused element).
void Focus(Id e);
Id Focused();
// Types text at the end of the focused element's value and document; the
// selection becomes empty with the caret after the text.
void Type(std::string_view utf8);
// Selects the UTF-16 units start..end (end excluded) of the focused element:
// the text pattern's selection and the EM_GETSEL answer. Positions are kept
// as given, even beyond the text (a text that changed meanwhile).
void Select(int start, int end);
// Several selected ranges of the text pattern at once (units of the document).
void SelectRanges(const std::vector<std::pair<int, int>>& ranges);

// --- The foreground window ---
// The foreground window's title (UTF-8) and its process's image path, e.g.
// "C:\\Program Files\\Mozilla Firefox\\firefox.exe" ("" : the process cannot
// be queried).
void SetForeground(std::string_view title, std::string_view image_path);
// No foreground window at all.
void ClearForeground();

// --- The pointer ---
void SetPointer(double x, double y);
// GetCursorPos fails.
void SetPointerUnreadable(bool unreadable = true);

// --- Failures ---
// The automation object cannot be created (no UI Automation server).
void SetAutomationUnavailable(bool unavailable = true);
// The automation object gives no control-view tree walker.
void SetWalkerUnavailable(bool unavailable = true);
// The focused-element query fails (on every automation object).
void SetFocusQueryFails(bool fails = true);
// Records (ax_light, ax_context) cannot be allocated.
void SetAllocationFails(bool fails = true);

// --- Time ---
// Moves the system tick count and the reading side's clock forward.
void AdvanceTime(std::uint32_t milliseconds);

// --- What the layer did ---
// The element's value (UTF-8, whole; "" without a value pattern), document
// text and selection (the first selected range, in UTF-16 units).
std::string ValueOf(Id e);
std::string DocumentOf(Id e);
std::pair<int, int> SelectionOf(Id e);
// How many values were written through the value pattern.
int ValueWrites();
// How many control-type queries the layer made so far (each one a call into
// the other application on Windows).
int ControlTypeQueries();
// How many automation objects were created so far.
int AutomationCreations();
// Element references handed out and not yet released (0 after every
// operation of the layer when nothing leaks).
int LiveReferences();
// Trace lines written by the reading side (standard output) and by the
// platform layer (standard error), each with its line feed.
const std::vector<std::string>& ReadingTrace();
const std::vector<std::string>& PlatformTrace();

}  // namespace headless_ax
