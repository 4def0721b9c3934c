/*
 * Word-wraps UTF-16 text with a caller-supplied width function and works out the bubble window's
 * geometry: label heights, window place, button frames and alpha. LayoutText splits the text at
 * line feeds and drives an Engine that reports each line to a sink while it keeps a running y and
 * the widest width. LayoutLines adapts that sink to the platform's bubble_line_fn. LineWords then
 * positions and colours the words of one line. FitTextHeights and PlaceWindow use the same fixed
 * margins, 78 px with a Chinese block and 74 without, so heights cut by the first fit the window
 * placed by the second.
 */
#include "bubble/layout.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"

namespace bubble {

namespace {

bool IsHighSurrogate(appkit_wchar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(appkit_wchar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Layout state for one LayoutText call: y is the next line's top and grows by line_height per
// emitted line, widest is the running maximum line width.
struct Engine {
  const appkit_wchar* text;
  const TextMeasure& m;
  LineSink line;
  void* line_ctx;
  std::int32_t y = 0;
  std::int32_t widest = 0;

  int Width(std::int32_t start, std::int32_t n) const { return m.width(m.ctx, text + start, n); }

  void Emit(std::int32_t start, std::int32_t end, std::int32_t width) {
    // The sink gets y before it advances, so the first line is at 0 and the height afterwards is
    // lines × line_height.
    if (line) line(line_ctx, start, end, y);
    widest = std::max(widest, width);
    y += m.line_height;
  }

  // The longest prefix of [start, end) that fits the wrap width, measured as
  // one string from 2 units up; at least one unit, and never ending between
  // the halves of a surrogate pair.
  std::int32_t PieceLength(std::int32_t start, std::int32_t end) const {
    // Starts at one unit, so a single unit wider than kWrapWidth still forms a piece and the
    // caller's loop always moves forward.
    std::int32_t k = 1;
    while (start + k < end && Width(start, k + 1) <= kWrapWidth) ++k;
    // Example: k is 1 and the unit is a high surrogate followed by a low one, so k becomes 2 and
    // the pair stays whole; with k 5 it drops to 4 and the pair starts the next piece.
    if (start + k < end && IsHighSurrogate(text[start + k - 1]) && IsLowSurrogate(text[start + k])) {
      // A one-unit piece would split the pair: the pair goes whole.
      k = k > 1 ? k - 1 : 2;
    }
    return k;
  }

  void Paragraph(std::int32_t begin, std::int32_t end, int space) {
    // Leading white space is skipped, so a line never starts with it; a gap before a wrapped word
    // stays at the end of the earlier line.
    std::int32_t i = begin;
    while (i < end && IsLayoutSpace(text[i])) ++i;
    if (i == end) {  // empty or white space only: one line, nothing on it
      Emit(begin, end, 0);
      return;
    }
    std::int32_t line_start = i;
    int line_w = 0;
    while (i < end) {
      while (i < end && IsLayoutSpace(text[i])) ++i;
      if (i == end) break;
      const std::int32_t ws = i;
      while (i < end && !IsLayoutSpace(text[i])) ++i;
      const std::int32_t we = i;
      const int word_w = Width(ws, we - ws);
      if (line_w > 0) {
        if (space + line_w + word_w <= kWrapWidth) {
          line_w = space + line_w + word_w;
          continue;
        }
        Emit(line_start, ws, line_w);
        line_start = ws;
        line_w = 0;
      }
      if (word_w <= kWrapWidth) {
        line_w = word_w;
        continue;
      }
      // Too wide for any line: one line per piece.
      for (std::int32_t p = ws; p < we;) {
        const std::int32_t k = PieceLength(p, we);
        Emit(line_start, p + k, Width(p, k));
        p += k;
        line_start = p;
      }
      line_w = 0;
    }
    // Emits the last line, the one still open when the words run out.
    Emit(line_start, end, line_w);
  }
};

}  // namespace

bool IsLayoutSpace(appkit_wchar c) {
  // Surrogates are excluded before the widening cast, since a lone surrogate is not a code point
  // to classify.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return base::IsSpace(static_cast<char32_t>(c));
}

LayoutResult LayoutText(const appkit_wchar* text, std::int32_t len, const TextMeasure& m,
                        LineSink line, void* line_ctx) {
  LayoutResult r;
  // Null text or a non-positive length gives height 0 and widest 0 with no sink call.
  if (text == nullptr || len <= 0) return r;
  Engine e{text, m, line, line_ctx};
  const appkit_wchar blank[1] = {u' '};
  // The space width is measured once and shared by every paragraph.
  const int space = m.width(m.ctx, blank, 1);
  std::int32_t start = 0;
  for (;;) {
    std::int32_t end = start;
    while (end < len && text[end] != u'\n') ++end;
    e.Paragraph(start, end, space);
    if (end >= len) break;
    start = end + 1;
    // Example: "a\n" is one paragraph, "a\n\nb" three with a blank middle line, and "\n" alone one
    // blank line.
    if (start >= len) break;  // a final line feed adds no paragraph
  }
  r.height = e.y;
  r.widest = e.widest;
  return r;
}

std::int32_t LayoutLines(bubble_hdc dc, const appkit_wchar* text, const TextMeasure& m,
                         bubble_line_fn line, void* data, std::int32_t* widest) {
  struct Ctx {
    bubble_hdc dc;
    const appkit_wchar* text;
    bubble_line_fn line;
    void* data;
  } ctx{dc, text, line, data};
  std::int32_t len = 0;
  while (text && text[len]) ++len;
  const LayoutResult r = LayoutText(
      text, len, m,
      line ? +[](void* c, std::int32_t start, std::int32_t end, std::int32_t y) {
        auto* k = static_cast<Ctx*>(c);
        k->line(k->dc, k->text, start, end, y, k->data);
      }
           : nullptr,
      &ctx);
  if (widest) *widest = r.widest;
  return r.height;
}

std::uint32_t WordColour(bool green, bool english, const bubble_span* spans, std::int32_t n,
                         std::int32_t start, std::int32_t end) {
  if (!english) return kTextWhite;
  if (green) return kTextGreen;
  // Spans are half-open. Example: a span at 3 with length 2 against the word [5,8) fails 5 > 5 and
  // so does not mark it. The 64-bit sum keeps start + len from overflowing.
  for (std::int32_t i = 0; spans && i < n; ++i) {
    const std::int64_t s = spans[i].start;
    if (s < end && s + spans[i].len > start) return kTextRed;
  }
  return kTextWhite;
}

void LineWords(const appkit_wchar* text, std::int32_t start, std::int32_t end, std::int32_t y,
               bool green, bool english, const bubble_span* spans, std::int32_t n,
               const TextMeasure& m, WordSink word, void* word_ctx) {
  const appkit_wchar blank[1] = {u' '};
  const int space = m.width(m.ctx, blank, 1);
  int x = 0;
  std::int32_t i = start;
  while (i < end) {
    while (i < end && IsLayoutSpace(text[i])) ++i;
    if (i == end) break;
    const std::int32_t ws = i;
    while (i < end && !IsLayoutSpace(text[i])) ++i;
    word(word_ctx, ws, i, x, y, WordColour(green, english, spans, n, ws, i));
    // x advances after the word is handed on, so the first word is at 0.
    x += m.width(m.ctx, text + ws, i - ws) + space;
  }
}

std::string SpanTraceLine(const bubble_span* spans, std::int32_t n) {
  std::string line = "[bubble] show diffs=" + std::to_string(n) + ":";
  for (std::int32_t i = 0; i < n; ++i) {
    // The end is computed in 64 bits, like the overlap test in WordColour.
    const std::int64_t start = spans[i].start;
    line += " [" + std::to_string(start) + "," + std::to_string(start + spans[i].len) + ")";
  }
  return line + "\n";
}

TextHeights FitTextHeights(double en_h, bool has_zh, double zh_h, int line_height, const IntRect& work) {
  TextHeights t{en_h, has_zh ? zh_h : 0};
  if (work.bottom <= work.top) return t;  // no work area: nothing to fit into
  // The parts of PlaceWindow's height that are not text.
  const double fixed = 28 + (has_zh ? 4 : 0) + 6 + 24 + 16;
  // Example: work area 0 to 600 with a Chinese block gives 596 − 4 − 78 = 514 px for text.
  const double budget = (work.bottom - 4) - (work.top + 4) - fixed;
  if (t.en + t.zh <= budget) return t;
  // The whole lines that fit into v.
  const auto lines = [line_height](double v) {
    if (v <= 0 || line_height <= 0) return 0.0;
    // Rounds down to whole lines, for example 414 px at 20 px per line gives 400.
    return std::floor(v / line_height) * line_height;
  };
  if (!has_zh) {
    t.en = std::min(en_h, lines(budget));
    return t;
  }
  const double half = budget / 2;
  // Example with budget 514 and 20 px lines: English 400 and Chinese 400 give Chinese lines(257) =
  // 240 and English lines(274) = 260; English 100 leaves Chinese up to lines(414) = 400.
  if (en_h <= half) {
    t.zh = std::min(zh_h, lines(budget - en_h));
  } else {
    t.zh = std::min(zh_h, lines(half));
    t.en = std::min(en_h, lines(budget - t.zh));
  }
  return t;
}

void DrawVisibleLine(bubble_hdc dc, const appkit_wchar* text, std::int32_t start, std::int32_t end,
                     std::int32_t y, void* visible) {
  const auto* v = static_cast<const VisibleLines*>(visible);
  // A line is drawn only when its bottom, y + line_height, is within the label height.
  if (y + v->line_height > v->height) return;  // below the cut, or only partly above it
  v->line(dc, text, start, end, y, v->data);
}

WindowPlace PlaceWindow(double en_w, double en_h, bool has_zh, double zh_w, double zh_h, double x,
                        double y, double h, const IntRect& work) {
  WindowPlace p;
  // The window is 82 px wider than its wider text block. Example: en_w 100 gives 182, which the
  // clamp raises to 240.
  p.w = en_w + 54 + 4 + 24;
  if (has_zh) p.w = std::max(p.w, zh_w + 54 + 4 + 24);
  p.w = std::clamp(p.w, 240.0, 360.0);

  p.h = en_h + 28;
  if (has_zh) p.h += 4 + zh_h;
  p.h += 6 + 24 + 16;

  p.top = y - p.h - 8;
  // Flips below the anchor when the window would start within 4 px of the work area's top.
  if (work.top + 4 > p.top) p.top = y + h + 8;
  // A tall anchor (a whole document) would put the bubble below the screen:
  // keep it inside a real work area.
  if (work.bottom > work.top && p.top + p.h > work.bottom) {
    // The max lets the top + 4 limit win when the window is taller than the work area.
    p.top = std::max(work.bottom - 4 - p.h, static_cast<double>(work.top) + 4);
  }

  p.left = x;
  if (x + p.w > work.right - 4) p.left = work.right - p.w - 4;
  // Applied after the right-edge shift, so the left margin wins for a window wider than the work
  // area.
  if (p.left < work.left + 4) p.left = work.left + 4;
  return p;
}

TabPlacement PlaceTabs(std::int64_t mask, std::int64_t active, double en_h, double zh_h,
                       double win_w) {
  TabPlacement t;
  // In the bottom-left convention the tab row sits above both text blocks and their margins.
  const double y = 38 + zh_h + 4 + en_h + 6;
  double x = 12;
  for (int i = 0; i < 2; ++i) {
    const std::int64_t bit = std::int64_t{1} << i;
    t.visible[i] = (mask & bit) != 0;
    // A tab is on only when active is exactly its bit; a mask with both bits turns neither on.
    t.on[i] = active == bit;
    // Hidden tabs take no room, so a lone Analyze tab starts at x 12.
    if (t.visible[i]) {
      t.frame[i] = {x, y, kTabWidths[i], 22};
      x += kTabWidths[i] + 6;
    }
  }
  // Right-aligned 12 px from the window's right edge, on the tab row.
  t.close = {win_w - 12 - 24, y, 24, 22};
  return t;
}

void PlaceBottomButtons(Frame out[2]) {
  double x = 12;
  for (int i = 0; i < 2; ++i) {
    out[i] = {x, 8, kBottomWidths[i], 24};
    x += kBottomWidths[i] + 6;
  }
}

void PlaceRowButtons(double en_w, double en_h, double zh_w, double zh_h, Frame out[2]) {
  // Each row button is centred on its block's height; the English row also rises above the Chinese
  // block.
  out[0] = {en_w + 12 + 4, (en_h - 24) * 0.5 + zh_h + 38 + 4, 54, 24};
  out[1] = {zh_w + 12 + 4, (zh_h - 24) * 0.5 + 38, 54, 24};
}

int AlphaByte(double a) {
  // The negated test also sends NaN to 0.
  if (!(a >= 0)) return 0;
  // Example: 0.5 gives trunc(127.5) = 127; 1 or more gives 255.
  return static_cast<int>(std::trunc(std::min(a, 1.0) * 255)) & 0xFF;
}

}  // namespace bubble
