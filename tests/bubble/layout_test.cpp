// The bubble's platform-free rules: word wrap, word colours, window size and
// place, button frames and the opacity byte.
#include "bubble/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace bubble {
namespace {

using Units = std::basic_string<appkit_wchar>;

// Copies the UTF-16 literal unit by unit, with no re-encoding, so a supplementary character such
// as U+1F600 becomes its two surrogate units and the tests can count positions in units.
Units U(std::u16string_view s) { return Units(s.begin(), s.end()); }

// A font where a blank is 6 px, 'i' 2 px, each surrogate half 5 px (a pair
// 10 px) and every other unit 10 px; lines are 20 px high.
int TestWidth(void*, const appkit_wchar* s, std::int32_t n) {
  // The context pointer is ignored. Worked: "ab cd" measures 10 + 10 + 6 + 10 + 10 = 46, and
  // U+1F600 measures 5 + 5 = 10, the same as one letter, so a pair changes only where a cut may
  // fall.
  int w = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const appkit_wchar c = s[i];
    w += c == u' ' ? 6 : c == u'i' ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 5 : 10;
  }
  return w;
}

// Every expected width and height below is derived from this font: TestWidth for widths, no
// context, and 20 px lines, so a height is always a line count times 20.
const TextMeasure kM{TestWidth, nullptr, 20};

// One line reported by LayoutText: the half-open unit range [start, end) and its top y. The
// defaulted == lets whole vectors of lines be compared in one expectation, and the printer below
// makes a failure show "[0,2)@0" instead of raw bytes.
struct Line {
  std::int32_t start, end, y;
  friend bool operator==(const Line&, const Line&) = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "[" << l.start << "," << l.end << ")@" << l.y;
}

// The lines collected by the callback, kept beside LayoutText's own result (widest line and total
// height) so a test can check that both agree.
struct Laid {
  std::vector<Line> lines;
  LayoutResult r;
};

// The lambda captures nothing, so it reaches the vector only through the context pointer, passed
// here as &out.lines. Each call appends one line, in the order LayoutText reports them.
Laid Lay(const Units& text) {
  Laid out;
  out.r = LayoutText(text.c_str(), static_cast<std::int32_t>(text.size()), kM,
                     [](void* c, std::int32_t s, std::int32_t e, std::int32_t y) {
                       static_cast<std::vector<Line>*>(c)->push_back({s, e, y});
                     },
                     &out.lines);
  return out;
}

Units Repeat(std::u16string_view s, int n) {
  Units out;
  for (int i = 0; i < n; ++i) out += U(s);
  return out;
}

// Drops y so the case tables can list only ranges; the loops check y on their own.
std::vector<std::pair<std::int32_t, std::int32_t>> Ranges(const std::vector<Line>& lines) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (const Line& l : lines) out.emplace_back(l.start, l.end);
  return out;
}

TEST(LayoutText, LinesOfParagraphsAndWraps) {
  // Each "aaaa " is five units, so six words with their blanks end at unit 30. They take 6 × 40 +
  // 5 × 6 = 270 px, which fits the 278 px wrap, while a seventh word would need 270 + 6 + 40 =
  // 316.
  const Units seven = Repeat(u"aaaa ", 6) + U(u"aaaa");  // seven 40 px words
  // 14 + 13 letters and an 'i': 140 + 6 + 132 = 278, exactly the wrap width.
  const Units exact = Repeat(u"x", 14) + U(u" ") + Repeat(u"x", 13) + U(u"i");
  // A line's range includes the blank where it wrapped but its width does not: "one px more wraps"
  // ends its first line at 15, after the blank, and measures 14 × 10 = 140. A run of blanks, or an
  // ideographic space, counts as one 6 px space, so "ab      cd" measures 20 + 6 + 20 = 46.
  struct Case {
    const char* name;
    Units text;
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    std::int32_t widest;
  } cases[] = {
      {"empty text", U(u""), {}, 0},
      {"one word", U(u"ab"), {{0, 2}}, 20},
      {"line feed starts a line", U(u"ab\ncd"), {{0, 2}, {3, 5}}, 20},
      {"final line feed adds nothing", U(u"ab\n"), {{0, 2}}, 20},
      {"two line feeds make an empty line", U(u"ab\n\ncd"), {{0, 2}, {3, 3}, {4, 6}}, 20},
      {"lone line feed", U(u"\n"), {{0, 0}}, 0},
      {"blank paragraph is one line", U(u"   \nab"), {{0, 3}, {4, 6}}, 20},
      {"leading blanks are skipped", U(u"  ab"), {{2, 4}}, 20},
      {"six words fit, the seventh wraps", seven, {{0, 30}, {30, 34}}, 270},
      {"exactly 278 px fits", exact, {{0, 29}}, 278},
      {"one px more wraps", exact + U(u"i"), {{0, 15}, {15, 30}}, 140},
      {"blanks count one space width", U(u"ab      cd"), {{0, 10}}, 46},
      {"ideographic space separates words", U(u"ab\u3000cd"), {{0, 5}}, 46},
  };
  // The height must equal the number of lines times 20, empty lines included, and the lines stack
  // from y 0 in steps of 20. So "two line feeds make an empty line" reports 60 px.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid l = Lay(c.text);
    EXPECT_EQ(Ranges(l.lines), c.lines);
    EXPECT_EQ(l.r.widest, c.widest);
    EXPECT_EQ(l.r.height, static_cast<std::int32_t>(c.lines.size()) * 20);
    for (std::size_t i = 0; i < l.lines.size(); ++i) EXPECT_EQ(l.lines[i].y, static_cast<int>(i) * 20);
  }
}

TEST(LayoutText, WordsWiderThanTheWrapAreSplitIntoLinesOfTheirOwn) {
  const Units x30 = Repeat(u"x", 30);  // 300 px: pieces of 27 and 3 units
  // After 27 letters (270 px) the high surrogate alone would still fit (275 px), but the cut would
  // then fall inside the pair. So "pair at the cut" moves both units to the next line.
  const Units smile = U(u"\U0001F600");
  // A piece takes as many units as fit in 278 px: 27 letters are 270, 28 would be 280. In the
  // third case the line holding "ab " ends at unit 3, then the word splits into [3,30) and
  // [30,33), and an empty line follows the last piece as in "last word".
  struct Case {
    const char* name;
    Units text;
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    std::int32_t widest;
  } cases[] = {
      // The last word of its paragraph: an empty line follows its last piece.
      {"last word", x30, {{0, 27}, {27, 30}, {30, 30}}, 270},
      {"a word after it starts a new line", x30 + U(u" ab"), {{0, 27}, {27, 30}, {30, 33}}, 270},
      {"after a word on the line", U(u"ab ") + x30, {{0, 3}, {3, 30}, {30, 33}, {33, 33}}, 270},
      // 28 pairs: 280 px. 55 units fit (275 px) but would end on a high
      // surrogate, so the piece takes 54.
      {"surrogate pairs", Repeat(u"\U0001F600", 28), {{0, 54}, {54, 56}, {56, 56}}, 270},
      {"pair at the cut", Repeat(u"x", 27) + smile, {{0, 27}, {27, 29}, {29, 29}}, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Laid l = Lay(c.text);
    EXPECT_EQ(Ranges(l.lines), c.lines);
    EXPECT_EQ(l.r.widest, c.widest);
    EXPECT_EQ(l.r.height, static_cast<std::int32_t>(c.lines.size()) * 20);
    for (const Line& line : l.lines) {
      // Checks every inner line end: the unit just before it must not be a high surrogate (0xD800
      // to 0xDBFF), or the pair would be split across lines. An end of 0 or one at the text's end
      // is exempt.
      if (line.end > 0 && line.end < static_cast<std::int32_t>(c.text.size())) {
        EXPECT_FALSE(c.text[line.end - 1] >= 0xD800 && c.text[line.end - 1] <= 0xDBFF)
            << "line ends between the halves of a pair: " << line;
      }
    }
  }
}

// One LineWords callback: the word's text copied out of the line, its pen position and its colour,
// compared as a whole through the defaulted ==.
struct Drawn {
  Units text;
  int x, y;
  std::uint32_t colour;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Runs LineWords on units [start, end) with 40 as the y it passes to every callback, so each Drawn
// below has y 40. Ctx carries the text beside the output so the capture-less callback can copy
// each word from its unit range.
std::vector<Drawn> DrawLine(const Units& text, std::int32_t start, std::int32_t end, bool green,
                            bool english, const std::vector<bubble_span>& spans) {
  struct Ctx {
    const Units* text;
    std::vector<Drawn> out;
  } ctx{&text, {}};
  LineWords(text.c_str(), start, end, 40, green, english, spans.data(),
            static_cast<std::int32_t>(spans.size()), kM,
            [](void* c, std::int32_t ws, std::int32_t we, int x, int y, std::uint32_t colour) {
              auto* k = static_cast<Ctx*>(c);
              k->out.push_back({k->text->substr(ws, we - ws), x, y, colour});
            },
            &ctx);
  return ctx.out;
}

TEST(LineWords, WordsAdvanceByTheirWidthAndOneSpace) {
  const Units text = U(u"  ab    cd\tefg ");
  // Leading blanks are skipped, and each word advances the pen by its width plus one 6 px space,
  // whatever separates it. "cd" starts at 20 + 6 = 26 even after four blanks, and "efg" at 26 + 20
  // + 6 = 52 after a tab.
  EXPECT_EQ(DrawLine(text, 0, static_cast<std::int32_t>(text.size()), false, true, {}),
            (std::vector<Drawn>{{U(u"ab"), 0, 40, kTextWhite},
                                {U(u"cd"), 26, 40, kTextWhite},
                                {U(u"efg"), 52, 40, kTextWhite}}));
  // A line that ends inside a word (a split word's piece) draws only that piece.
  EXPECT_EQ(DrawLine(text, 2, 9, false, true, {}),
            (std::vector<Drawn>{{U(u"ab"), 0, 40, kTextWhite}, {U(u"c"), 26, 40, kTextWhite}}));
}

TEST(LineWords, ColoursByGreenFlagBlockAndSpans) {
  const Units text = U(u"The cat sat");  // words [0,3) [4,7) [8,11)
  // Keeps only the colours, one per drawn word, for the given flags and spans.
  const auto colours = [&](bool green, bool english, std::vector<bubble_span> spans) {
    std::vector<std::uint32_t> out;
    for (const Drawn& d : DrawLine(text, 0, 11, green, english, spans)) out.push_back(d.colour);
    return out;
  };
  const std::uint32_t W = kTextWhite, G = kTextGreen, R = kTextRed;
  // A span reads as a start and a length over text units: {4, 3} covers units 4 to 6, "cat". Any
  // overlap with a word reddens the whole word, and a span over only the blank reddens nothing.
  // {2, 2} covers "e" and the blank and stops before unit 4, so only "The" turns red. The green
  // flag makes every word green whatever the spans. english false keeps every word white, even
  // with green set.
  struct Case {
    const char* name;
    bool green, english;
    std::vector<bubble_span> spans;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {"no spans", false, true, {}, {W, W, W}},
      {"a span over one word", false, true, {{4, 3}}, {W, R, W}},
      {"touching only the first letter", false, true, {{4, 1}}, {W, R, W}},
      {"touching only the last letter", false, true, {{6, 1}}, {W, R, W}},
      {"over the blank between two words only", false, true, {{3, 1}}, {W, W, W}},
      {"ending where a word starts", false, true, {{2, 2}}, {R, W, W}},
      {"over two words and their blank", false, true, {{4, 7}}, {W, R, R}},
      {"green ignores the spans", true, true, {{4, 3}}, {G, G, G}},
      {"Chinese is white", false, false, {{0, 11}}, {W, W, W}},
      {"Chinese is white in a green show", true, false, {}, {W, W, W}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colours(c.green, c.english, c.spans), c.want);
  }
}

// The cases give the sizing rule: width is max(240, widest block + 82), and height is 74 plus the
// English height, plus the Chinese height + 4 when a Chinese block is shown. Worked: blocks of 200
// × 20 and 120 × 20 give max(240, 282) = 282 by 74 + 20 + 20 + 4 = 118.
TEST(PlaceWindow, SizeFollowsTheBlocksWithinItsBounds) {
  const IntRect work{0, 0, 1280, 770};
  struct Case {
    const char* name;
    double en_w, en_h;
    bool zh;
    double zh_w, zh_h;
    double w, h;
  } cases[] = {
      {"worked layout", 200, 20, true, 120, 20, 282, 118},
      {"empty English", 0, 0, false, 0, 0, 240, 74},
      {"158 px wide is the narrowest", 158, 20, false, 0, 0, 240, 94},
      {"159 px grows", 159, 20, false, 0, 0, 241, 94},
      {"278 px is the widest", 278, 40, false, 0, 0, 360, 114},
      {"the Chinese block can set the width", 100, 20, true, 250, 40, 332, 138},
      {"a Chinese block of height 0 still adds 4", 100, 20, true, 0, 0, 240, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The anchor (400, 400, height 20) and the large work area keep placement from having any part
    // in the size here.
    WindowPlace p = PlaceWindow(c.en_w, c.en_h, c.zh, c.zh_w, c.zh_h, 400, 400, 20, work);
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
  }
}

// The top is anchor y − 94 − 8 when that is at least the work area's top + 4; otherwise it is
// anchor y + anchor h + 8. A bubble ending past the work area's bottom moves up to end 4 px above
// it (672 + 94 = 766), but one ending exactly at the bottom (676 + 94 = 770) stays. Left is anchor
// x, kept 4 px inside both edges: 1200 + 240 passes 1276, so left = 1036.
TEST(PlaceWindow, PlaceBesideTheAnchorInsideTheWorkArea) {
  // A bubble of 240 x 94 (an English block of 100 x 20).
  struct Case {
    const char* name;
    IntRect work;
    double x, y, h;
    double left, top;
  } cases[] = {
      {"8 px above the anchor", {0, 0, 1280, 770}, 300, 400, 20, 300, 298},
      {"exactly 4 px below the top stays above", {0, 0, 1280, 770}, 300, 106, 20, 300, 4},
      {"no room above: 8 px below the anchor", {0, 0, 1280, 770}, 300, 105, 20, 300, 133},
      {"work area's own top counts", {0, 100, 1280, 770}, 300, 150, 20, 300, 178},
      {"near the right edge: 4 px from it", {0, 0, 1280, 770}, 1200, 400, 20, 1036, 298},
      {"never closer than 4 px to the left", {0, 0, 1280, 770}, -50, 400, 20, 4, 298},
      {"second monitor's left edge", {1280, 0, 2560, 770}, 1200, 400, 20, 1284, 298},
      // A whole document as the anchor: below it the bubble would end off the
      // screen, so it ends 4 px above the work area's bottom.
      {"tall anchor", {0, 0, 1280, 770}, 300, 30, 2000, 300, 672},
      {"anchor ending near the bottom", {0, 0, 1280, 770}, 300, 50, 700, 300, 672},
      {"below the anchor and inside stays", {0, 0, 1280, 770}, 300, 50, 600, 300, 658},
      {"ending exactly at the bottom stays", {0, 0, 1280, 770}, 300, 50, 618, 300, 676},
      {"never above the top + 4", {0, 0, 1280, 60}, 300, 30, 2000, 300, 4},
      {"failed monitor query", {0, 0, 0, 0}, 300, 400, 20, 4, 298},
      {"failed monitor query, anchor at the top", {0, 0, 0, 0}, 300, 50, 20, 4, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case lays out the same 100 × 20 English block, so only the anchor and the work area
    // vary. The ASSERTs stop a case whose size differs, since its positions would then mean
    // nothing.
    WindowPlace p = PlaceWindow(100, 20, false, 0, 0, c.x, c.y, c.h, c.work);
    ASSERT_EQ(p.w, 240);
    ASSERT_EQ(p.h, 94);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
  }
}

TEST(FitTextHeights, LabelsAreCutToWholeLinesSoTheBubbleFitsTheWorkArea) {
  // Work areas 768 and 1040 px high (the second below a 40 px taskbar at the
  // top). Text budgets: 760 - 74 = 686 and 1032 - 74 = 958 for one label,
  // 682 (half 341) and 954 (half 477) for two; lines are 20 px.
  const IntRect w768{0, 0, 1366, 768}, w1040{0, 40, 1920, 1080};
  // Worked at 768: two long texts share 682, half 341 each, cut to whole 20 px lines, which gives
  // 340 each. A short text keeps its height and the other takes what is left, cut to whole lines:
  // 682 − 100 = 582 gives 580. An all-zero work area returns the heights untouched, and one too
  // small for a line gives 0 to both.
  struct Case {
    const char* name;
    IntRect work;
    double en_h;
    bool zh;
    double zh_h;
    double want_en, want_zh;
  } cases[] = {
      {"768: 400 words alone", w768, 1040, false, 0, 680, 0},
      {"768: the last line that fits stays", w768, 680, false, 0, 680, 0},
      {"768: one line more is cut", w768, 700, false, 0, 680, 0},
      {"768: both long, half each", w768, 1040, true, 600, 340, 340},
      {"768: short English keeps its height", w768, 100, true, 600, 100, 580},
      {"768: short Chinese keeps its height", w768, 1040, true, 60, 620, 60},
      {"768: texts that fit are untouched", w768, 400, true, 280, 400, 280},
      {"1040: 400 words alone", w1040, 1040, false, 0, 940, 0},
      // Half of 954 is 23.85 lines: 23 for Chinese, the 24th for English.
      {"1040: both long", w1040, 1040, true, 600, 480, 460},
      {"1040: a 57,000 px answer", w1040, 57000, false, 0, 940, 0},
      {"1040: a 57,000 px answer and a short Chinese line", w1040, 57000, true, 20, 920, 20},
      {"1040: a 57,000 px Chinese line", w1040, 200, true, 57000, 200, 740},
      {"no work area: nothing changes", {0, 0, 0, 0}, 57000, true, 600, 57000, 600},
      {"no room for a single line", {0, 0, 1280, 100}, 40, true, 40, 0, 0},
      {"too small even for the buttons", {0, 0, 1280, 60}, 40, true, 40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextHeights t = FitTextHeights(c.en_h, c.zh, c.zh_h, 20, c.work);
    EXPECT_EQ(t.en, c.want_en);
    EXPECT_EQ(t.zh, c.want_zh);
    // The all-zero work area stands for a failed monitor query; placement against it is covered by
    // the previous test.
    if (c.work.bottom == 0) continue;
    // Anchored near the work area's bottom, the bubble moves up and ends
    // inside it; a work area lower than the window's fixed parts (78 + 8)
    // keeps its top at the top + 4, and it ends below.
    const WindowPlace p = PlaceWindow(200, t.en, c.zh, 100, t.zh, 300, c.work.bottom - 30, 20, c.work);
    EXPECT_GE(p.top, c.work.top + 4);
    // 86 px is the fixed parts plus the two 4 px margins. Below that no text height lets the
    // bubble fit, so only its top is checked.
    if (c.work.bottom - c.work.top >= 86) {
      EXPECT_LE(p.top + p.h, c.work.bottom - 4);
    } else {
      EXPECT_EQ(p.top, c.work.top + 4);
    }
  }
}

// A frame's top edge counted from the window's top, as placement converts it.
int Top(const Frame& f, double window_h) { return static_cast<int>(window_h) - static_cast<int>(f.y + f.h); }

// Frames hold y counted up from the window's bottom, as Top's conversion shows: tab 0 spans y 88
// to 110 in a 118 px window, so its top is 118 − 110 = 8. The close box ends 12 px from the right
// edge (246 + 24 = 282 − 12), and so does row button 0 (216 + 54 = 270). The bottom buttons sit 8
// px above the bottom, with top 118 − 32 = 86.
TEST(ButtonFrames, WorkedLayout) {
  TabPlacement t = PlaceTabs(3, 1, 20, 20, 282);
  Frame bottom[2], rows[2];
  PlaceBottomButtons(bottom);
  PlaceRowButtons(200, 20, 120, 20, rows);
  EXPECT_EQ(t.frame[0], (Frame{12, 88, 64, 22}));
  EXPECT_EQ(t.frame[1], (Frame{82, 88, 70, 22}));
  EXPECT_EQ(t.close, (Frame{246, 88, 24, 22}));
  EXPECT_EQ(rows[0], (Frame{216, 60, 54, 24}));
  EXPECT_EQ(rows[1], (Frame{136, 36, 54, 24}));
  EXPECT_EQ(bottom[0], (Frame{12, 8, 48, 24}));
  EXPECT_EQ(bottom[1], (Frame{66, 8, 72, 24}));
  const double h = 118;
  EXPECT_EQ(Top(t.frame[0], h), 8);
  EXPECT_EQ(Top(t.close, h), 8);
  EXPECT_EQ(Top(rows[0], h), 34);
  EXPECT_EQ(Top(rows[1], h), 58);
  EXPECT_EQ(Top(bottom[0], h), 86);
}

// Bit 1 of the mask shows tab 0 and bit 2 shows tab 1. Visible tabs pack from x 12, so tab 1 alone
// sits at 12, and with both shown it is at 82 (12 + 64 + 6). The on flags follow the active number
// alone, 1 for tab 0 and 2 for tab 1, even when that tab is hidden, and 3 turns neither on.
TEST(ButtonFrames, TabsByMaskAndActiveTab) {
  struct Case {
    std::int64_t mask, active;
    bool visible0, visible1;
    double x0, x1;  // x of the visible tabs
    bool on0, on1;
  } cases[] = {
      {0, 1, false, false, 0, 0, true, false},
      {1, 1, true, false, 12, 0, true, false},
      {2, 1, false, true, 0, 12, true, false},
      {3, 1, true, true, 12, 82, true, false},
      {3, 2, true, true, 12, 82, false, true},
      // Active 2 with only Correct visible: no visible tab is drawn active.
      {1, 2, true, false, 12, 0, false, true},
      {3, 3, true, true, 12, 82, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + " active " + std::to_string(c.active));
    TabPlacement t = PlaceTabs(c.mask, c.active, 20, 0, 240);
    EXPECT_EQ(t.visible[0], c.visible0);
    EXPECT_EQ(t.visible[1], c.visible1);
    EXPECT_EQ(t.on[0], c.on0);
    EXPECT_EQ(t.on[1], c.on1);
    if (c.visible0) {
      EXPECT_EQ(t.frame[0].x, c.x0);
    }
    if (c.visible1) {
      EXPECT_EQ(t.frame[1].x, c.x1);
    }
    // At width 240 the close box is at 240 − 12 − 24 = 204. Its y of 68 puts its top at 94 − 90 =
    // 4 in the 94 px window that one English line makes.
    EXPECT_EQ(t.close, (Frame{204, 68, 24, 22}));  // placed in every case
  }
}

TEST(ButtonFrames, TabRowTopWithAndWithoutChinese) {
  for (bool zh : {true, false}) {
    SCOPED_TRACE(zh ? "with Chinese" : "without Chinese");
    const double zh_h = zh ? 20 : 0;
    // The same English block both times; the Chinese block, when shown, is 80 × 20.
    WindowPlace p = PlaceWindow(100, 40, zh, zh ? 80 : 0, zh_h, 400, 400, 20, {0, 0, 1280, 770});
    TabPlacement t = PlaceTabs(3, 1, 40, zh_h, p.w);
    // The tab row starts 8 px below the window's top with a Chinese line and 4 px without one.
    EXPECT_EQ(Top(t.frame[0], p.h), zh ? 8 : 4);
    EXPECT_EQ(Top(t.close, p.h), zh ? 8 : 4);
  }
  // Without a Chinese line, row 1 sits over the Copy button.
  Frame rows[2];
  PlaceRowButtons(100, 20, 0, 0, rows);
  EXPECT_EQ(rows[1], (Frame{16, 26, 54, 24}));
}

// Opacity is clamped to [0, 1] and scaled to 255: 0.8 gives 204, and 0.5 gives 127, not 128. The
// last case checks that a value reached by subtraction, rather than written as 0.8, still gives
// 204.
TEST(AlphaByte, OpacityToConstantAlpha) {
  const std::pair<double, int> cases[] = {{1.0, 255}, {0.8, 204}, {0.5, 127}, {0.0, 0},
                                          {-0.2, 0},  {1.3, 255}, {1.0 - 0.2, 204}};
  for (auto [a, want] : cases) EXPECT_EQ(AlphaByte(a), want) << a;
}

TEST(SpanTraceLine, CountAndHalfOpenRanges) {
  const bubble_span spans[] = {{0, 3}, {9, 4}};
  // Each span prints as the half-open range [start, start + length), so {9, 4} becomes [9,13).
  // With no spans the line ends right after the colon.
  EXPECT_EQ(SpanTraceLine(spans, 2), "[bubble] show diffs=2: [0,3) [9,13)\n");
  EXPECT_EQ(SpanTraceLine(nullptr, 0), "[bubble] show diffs=0:\n");
}

}  // namespace
}  // namespace bubble
