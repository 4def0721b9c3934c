// The bubble's decisions that need no platform call: the word-wrap engine
// over a text-width function, the colour of each drawn word, the window's
// size and place beside the anchor, the button frames and the opacity byte.
// Both platform implementations and the bubble module use these, and they
// are tested on every build.
#pragma once

#include <cstdint>
#include <string>

#include "appkit/appkit_platform.h"
#include "bubble/bubble_platform.h"

namespace bubble {

// --- Text layout ---

// Lines wrap at this width in pixels.
inline constexpr int kWrapWidth = 278;

// Measures text with the font in use: the width in pixels of the n units at s.
struct TextMeasure {
  int (*width)(void* ctx, const appkit_wchar* s, std::int32_t n) = nullptr;
  void* ctx = nullptr;
  int line_height = 0;  // the font's height plus its external leading
};

// White space of the layout, unit by unit (the Unicode White_Space set; a
// surrogate is never white space).
bool IsLayoutSpace(appkit_wchar c);

// One laid-out line: units [start, end) of the text, its top y.
using LineSink = void (*)(void* ctx, std::int32_t start, std::int32_t end, std::int32_t y);

struct LayoutResult {
  std::int32_t height = 0;  // number of lines × line height
  std::int32_t widest = 0;  // the widest line's width
};

// Word-wraps the len units of text at kWrapWidth: every line feed ends a
// paragraph (a final one adds none), a blank paragraph is one line, words
// go on a line while one space width + line + word fit, a word wider than the
// wrap width is cut into pieces of their own lines (never between the halves
// of a surrogate pair). line (when not null) gets every line in order.
LayoutResult LayoutText(const appkit_wchar* text, std::int32_t len, const TextMeasure& m,
                        LineSink line, void* line_ctx);

// bubble_layout_text on a layer's measure: lays out the zero-ended text (null:
// empty) and hands each line to line (when not null) with dc, text and data;
// returns the height and writes the widest line's width to widest (when not
// null).
std::int32_t LayoutLines(bubble_hdc dc, const appkit_wchar* text, const TextMeasure& m,
                         bubble_line_fn line, void* data, std::int32_t* widest);

// Colours of the text blocks (0xRRGGBB).
inline constexpr std::uint32_t kTextWhite = 0xFFFFFF;
inline constexpr std::uint32_t kTextGreen = 0x4DD963;
inline constexpr std::uint32_t kTextRed = 0xFF5252;

// The colour of the word at units [start, end): white in the Chinese block;
// green in the English block of a green show; otherwise red when a span
// overlaps the word, white when none does.
std::uint32_t WordColour(bool green, bool english, const bubble_span* spans, std::int32_t n,
                         std::int32_t start, std::int32_t end);

// One word to draw: units [start, end) at (x, y) in colour.
using WordSink = void (*)(void* ctx, std::int32_t start, std::int32_t end, int x, int y,
                          std::uint32_t colour);

// The words of one line [start, end), left to right from x 0: each word
// advances x by its width plus one space width, however many white-space
// units follow it.
void LineWords(const appkit_wchar* text, std::int32_t start, std::int32_t end, std::int32_t y,
               bool green, bool english, const bubble_span* spans, std::int32_t n,
               const TextMeasure& m, WordSink word, void* word_ctx);

// --- The window ---

// The trace line of a show's stored spans: "[bubble] show diffs=N:" and
// " [start,end)" for each, then a line feed.
std::string SpanTraceLine(const bubble_span* spans, std::int32_t n);

// A rectangle in integer pixels (a monitor's work area).
struct IntRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowPlace {
  double w = 0, h = 0;        // window size
  double left = 0, top = 0;   // screen position of its top-left corner
};

// The heights the two text labels are shown with. The window is as tall as
// its texts, so a long text would end it below the screen with its lower
// buttons. With a real work area (bottom > top) the labels are therefore cut
// so that the whole window fits between the work area's top + 4 and bottom - 4:
// the text budget is that height less the window's fixed parts (74 px, 78
// with a Chinese block). A lone label gets the budget. Two labels each keep at
// least the whole lines of half the budget; a label that needs less keeps its
// own height and leaves the rest to the other; the English label takes the
// line that half a budget on each side may leave over. Every cut height is a
// whole number of lines of line_height, and a label is never given more than
// it needs. When even no line fits both are 0. Without a work area (all 0),
// or when the texts fit, the heights are returned unchanged.
struct TextHeights {
  double en = 0, zh = 0;
};
TextHeights FitTextHeights(double en_h, bool has_zh, double zh_h, int line_height, const IntRect& work);

// A label's paint over a cut label: hands on to line (with data) only the
// lines that end within the label's height, so that no line shows in part.
struct VisibleLines {
  bubble_line_fn line = nullptr;
  void* data = nullptr;
  std::int32_t height = 0;       // the label's height
  std::int32_t line_height = 0;  // of the font in use
};
// A bubble_line_fn whose data is a VisibleLines.
void DrawVisibleLine(bubble_hdc dc, const appkit_wchar* text, std::int32_t start, std::int32_t end,
                     std::int32_t y, void* visible);

// The window's size for the measured blocks (zh_w and zh_h 0 without a
// Chinese block) and its place beside the anchor (x, y top-left, h height)
// within the work area: 8 px above the anchor, or 8 px below it when that
// would come closer than 4 px to the work area's top; moved up to end 4 px
// above the work area's bottom when it would end below it (never above the
// top + 4, so that its tabs and close button stay on the screen: with heights
// from FitTextHeights it ends below only in a work area too small for even
// the window's fixed parts); shifted left to keep 4 px from the right edge and
// never closer than 4 px to the left one.
WindowPlace PlaceWindow(double en_w, double en_h, bool has_zh, double zh_w, double zh_h, double x,
                        double y, double h, const IntRect& work);

// --- The buttons ---

// A frame in the bottom-left convention: y is the distance from the window's
// bottom edge up to the control's bottom edge.
struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Tab i (0 Correct, 1 Analyze): its visibility, on-state and frame (the frame
// only matters for a visible tab); and the close button's frame.
struct TabPlacement {
  bool visible[2] = {false, false};
  bool on[2] = {false, false};
  Frame frame[2];
  Frame close;
};
inline constexpr double kTabWidths[2] = {64, 70};
TabPlacement PlaceTabs(std::int64_t mask, std::int64_t active, double en_h, double zh_h,
                       double win_w);

// Copy and Settings.
inline constexpr double kBottomWidths[2] = {48, 72};
void PlaceBottomButtons(Frame out[2]);

// Row 0 beside the English block, row 1 beside the Chinese block.
void PlaceRowButtons(double en_w, double en_h, double zh_w, double zh_h, Frame out[2]);

// --- Opacity ---

// The layered window's constant alpha for opacity a: 0 below 0, otherwise
// trunc(min(a, 1) × 255) in its low 8 bits.
int AlphaByte(double a);

}  // namespace bubble
