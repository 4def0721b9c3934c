// Driver of the headless bubble (bubble_headless.cpp): an in-memory model of
// the bubble window that the Win32 layer makes, through which tests see what
// would be on screen (rectangle, opacity, region, labels, the words drawn and
// their colours, the buttons) and act as the user (pointer, clicks, drags).
// Texts are measured with a fixed font model: every UTF-16 unit is 8 px wide
// except blanks (4 px) and units from U+2E80 up (16 px); lines are 20 px high.
// Single-threaded, like the UI thread it stands for. Use it together with
// appkit's driver (appkit/headless.h): reset appkit first, then the bubble.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bubble/bubble.h"
#include "bubble/bubble_platform.h"

namespace headless_bubble {

// Puts the bubble (module and window) back into its state at process start:
// no window, opacity 1, not fading, sizes 0, the real clock, the default work
// area. Call after headless::Reset() and before bubble::Init().
void Reset();

// --- The platform around the bubble ---
// Makes the next creation of the bubble window fail (or succeed again).
void SetWindowFails(bool fails);
// The work area of the monitor nearest any point (default 0, 0, 1280, 770),
// or a failing monitor query (the work area then counts as 0, 0, 0, 0).
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};
void SetWorkArea(Rect work);
void SetWorkAreaQueryFails(bool fails);
// Makes the UTF-8 to UTF-16 conversion of the English and/or Chinese text
// fail in the next shows (as on an allocation failure).
void SetConversionFails(bool english, bool chinese);
// The clock StartFadeOut reads (null: the steady clock).
void SetClock(std::function<bubble::Clock::time_point()> now);

// --- What is on screen ---
bool WindowExists();
// The window's rectangle on screen (after a show, or where a drag left it).
Rect WindowRect();
bool WindowVisible();
// The window's constant alpha; nullopt until one was set.
std::optional<int> Alpha();
// The window's region: a rounded rectangle (0, 0) to (right, bottom) with
// corner ellipses of ew × eh; nullopt before the first show.
struct Region {
  int right = 0, bottom = 0, ew = 0, eh = 0;
  friend bool operator==(const Region&, const Region&) = default;
};
std::optional<Region> WindowRegion();
// Makes the window refuse the next regions (it keeps its previous shape).
void SetRegionRefused(bool refused);
// The window's style bits and extended style bits, its class name, and the
// placement flags of its last SetWindowPos (HWND_TOPMOST is implied).
struct Styles {
  std::uint32_t style = 0, ex_style = 0, pos_flags = 0;
  std::string class_name;
};
Styles WindowStyles();

// A text label (id BUBBLE_LABEL_EN or BUBBLE_LABEL_ZH), in the window's
// client coordinates.
struct Label {
  std::string text;  // its window text, as UTF-8
  Rect rect;
  bool visible = false;
};
Label GetLabel(int id);

// One word as the label's paint draws it: its text, top-left corner in the
// label and colour (0xRRGGBB).
struct Word {
  std::string text;
  int x = 0, y = 0;
  std::uint32_t colour = 0;
  friend bool operator==(const Word&, const Word&) = default;
};
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kGreen = 0x4DD963;
inline constexpr std::uint32_t kRed = 0xFF5252;
// Paints the label through the window procedure's owner-draw path and returns
// the words drawn (none when the label is hidden or has no text; only those of
// the lines inside the label's height when its text was cut).
std::vector<Word> PaintLabel(int id);

// The green flag and span table stored by the last show.
bool StoredGreen();
std::vector<bubble_span> StoredSpans();

// One of the bubble's seven buttons by id (5001, 5003, 2006, 2007, 2003, 2005,
// 5004): its title, its rectangle in the window's client coordinates, whether
// it is hidden, and its on-state.
struct Button {
  std::string title;
  Rect rect;
  bool hidden = true;
  bool on = false;
};
Button GetButton(int id);

// --- The user ---
// The answer of the window's hit test at a screen point: 1 client area (a
// button), 2 caption (background and text), 0 outside the window.
int HitTest(int x, int y);
// Moves the pointer to a screen point as the platform would deliver it: over
// the background and the text blocks the move is a non-client one and
// changes nothing; over a button the button takes it; outside nothing.
void MovePointer(int x, int y);
// Client-area pointer messages that reach the bubble window itself: a mouse
// move (marks the pointer inside, entering once) and the leave notification.
void PointerMoveInClient();
void PointerLeave();
// Clicks the button with this id as the user would: press and release at its
// centre. Only a visible button of a shown bubble can be clicked; true when
// the click reached it. The button's bit then waits in the event word.
bool ClickButton(int id);
// Presses the left button at a screen point, moves by (dx, dy) and releases.
// Over the background or the text the window moves with the pointer; over a
// button it is a click on the button. True when the window moved.
bool Drag(int x, int y, int dx, int dy);

}  // namespace headless_bubble
