// The bubble on the headless layers, driven as the core and the user drive
// it. The headless font model: 8 px per unit, blanks 4 px, units from U+2E80
// 16 px, lines 20 px high.
#include "bubble/bubble.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "appkit/appkit.h"
#include "appkit/headless.h"
#include "bubble/headless.h"

namespace headless_bubble {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << " " << r.width() << "x" << r.height() << ")";
}
void PrintTo(const Word& w, std::ostream* os) {
  *os << "{\"" << w.text << "\" " << w.x << "," << w.y << " #" << std::hex << w.colour << std::dec << "}";
}
}  // namespace headless_bubble

namespace {

namespace hb = headless_bubble;
using bubble::Span;

constexpr int kCorrect = 5001, kAnalyze = 5003, kRow0 = 2006, kRow1 = 2007, kCopy = 2003,
              kSettings = 2005, kClose = 5004;

// 25 letters: 200 x 20. Seven ideographs and a letter: 120 x 20.
const std::string kEn200 = "abcdefghijklmnopqrstuvwxy";
const std::string kZh120 = "你好世界你好世a";
const ax::Rect kAnchor{300, 400, 200, 20};

bubble::ShowOptions Opts(std::int64_t tabs, std::int64_t active = 1, std::string row0 = "Apply",
                         std::string row1 = "Apply") {
  return bubble::ShowOptions{tabs, active, std::move(row0), std::move(row1)};
}

class BubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    hb::Reset();
    appkit::InitApplication();
    hb::SetClock([this] { return now_; });
    bubble::Init();
  }
  void TearDown() override { hb::SetClock(nullptr); }

  // A client point's screen position.
  static std::pair<int, int> Screen(int cx, int cy) {
    hb::Rect r = hb::WindowRect();
    return {r.left + cx, r.top + cy};
  }
  static std::pair<int, int> Centre(const hb::Rect& client) {
    return Screen((client.left + client.right) / 2, (client.top + client.bottom) / 2);
  }

  bubble::Clock::time_point now_ = bubble::Clock::time_point{} + std::chrono::hours(1);
};

using R = hb::Rect;
R Box(int left, int top, int w, int h) { return {left, top, left + w, top + h}; }

TEST_F(BubbleTest, WorkedLayout) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  EXPECT_TRUE(bubble::Visible());
  EXPECT_EQ(hb::WindowRect(), Box(300, 400 - 118 - 8, 282, 118));
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_EN).rect, Box(12, 28, 204, 20));
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_ZH).rect, Box(12, 52, 124, 20));
  EXPECT_TRUE(hb::GetLabel(BUBBLE_LABEL_ZH).visible);
  struct Want {
    int id;
    const char* title;
    R rect;
  } wants[] = {
      {kCorrect, "Correct", Box(12, 8, 64, 22)}, {kAnalyze, "Analyze", Box(82, 8, 70, 22)},
      {kClose, "\u2715", Box(246, 8, 24, 22)},   {kRow0, "Apply", Box(216, 34, 54, 24)},
      {kRow1, "Apply", Box(136, 58, 54, 24)},    {kCopy, "Copy", Box(12, 86, 48, 24)},
      {kSettings, "Settings", Box(66, 86, 72, 24)},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    hb::Button b = hb::GetButton(w.id);
    EXPECT_EQ(b.title, w.title);
    EXPECT_EQ(b.rect, w.rect);
    EXPECT_FALSE(b.hidden);
  }
  EXPECT_TRUE(hb::GetButton(kCorrect).on);
  EXPECT_FALSE(hb::GetButton(kAnalyze).on);
}

TEST_F(BubbleTest, TabsFollowTheMaskAndTheActiveTab) {
  struct Case {
    std::int64_t mask, active;
    bool correct_shown, analyze_shown;
    int analyze_x;
    bool correct_on, analyze_on;
  } cases[] = {
      {0, 1, false, false, 0, true, false}, {1, 1, true, false, 0, true, false},
      {2, 2, false, true, 12, false, true}, {3, 2, true, true, 82, false, true},
      {1, 2, true, false, 0, false, true},  // no visible tab is drawn as active
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + " active " + std::to_string(c.active));
    bubble::Show("some words", "", kAnchor, Opts(c.mask, c.active), false, {});
    EXPECT_EQ(!hb::GetButton(kCorrect).hidden, c.correct_shown);
    EXPECT_EQ(!hb::GetButton(kAnalyze).hidden, c.analyze_shown);
    if (c.correct_shown) {
      EXPECT_EQ(hb::GetButton(kCorrect).rect.left, 12);
    }
    if (c.analyze_shown) {
      EXPECT_EQ(hb::GetButton(kAnalyze).rect.left, c.analyze_x);
    }
    EXPECT_EQ(hb::GetButton(kCorrect).on, c.correct_on);
    EXPECT_EQ(hb::GetButton(kAnalyze).on, c.analyze_on);
    EXPECT_FALSE(hb::GetButton(kClose).hidden);
    EXPECT_EQ(hb::GetButton(kClose).rect, Box(240 - 36, 4, 24, 22));
  }
}

TEST_F(BubbleTest, WithoutChineseTheRowsMoveUpAndRowOneSitsOverCopy) {
  bubble::Show(kEn200, "", kAnchor, Opts(3), false, {});
  const int h = hb::WindowRect().height();
  EXPECT_EQ(h, 20 + 74);
  EXPECT_FALSE(hb::GetLabel(BUBBLE_LABEL_ZH).visible);
  EXPECT_EQ(hb::GetButton(kCorrect).rect.top, 4);
  EXPECT_EQ(hb::GetButton(kRow1).rect, Box(16, h - 26 - 24, 54, 24));
  EXPECT_FALSE(hb::GetButton(kRow1).hidden);

  bubble::Show(kEn200, "", kAnchor, Opts(3, 1, "", ""), false, {});
  EXPECT_TRUE(hb::GetButton(kRow0).hidden);
  EXPECT_TRUE(hb::GetButton(kRow1).hidden);
  EXPECT_EQ(hb::GetButton(kRow0).title, "");
}

TEST_F(BubbleTest, EmptyAndWrappedEnglishTexts) {
  bubble::Show("", "", kAnchor, Opts(3), false, {});
  EXPECT_TRUE(bubble::Visible());
  EXPECT_EQ(hb::WindowRect().width(), 240);
  EXPECT_EQ(hb::WindowRect().height(), 74);
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_EN).rect, Box(12, 28, 4, 0));

  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "word ";
  bubble::Show(long_text, "", kAnchor, Opts(3), false, {});
  // 32 px words and 4 px blanks: 7 words a line (248 px), 6 lines.
  EXPECT_EQ(hb::WindowRect().width(), 248 + 82);
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_EN).rect, Box(12, 28, 252, 120));
}

TEST_F(BubbleTest, ATallAnchorKeepsTheBubbleInsideTheWorkArea) {
  hb::SetWorkArea({0, 0, 1280, 770});
  bubble::Show(kEn200, "", ax::Rect{100, 20, 600, 3000}, Opts(3), false, {});
  EXPECT_EQ(hb::WindowRect(), Box(100, 770 - 4 - 94, 282, 94));
}

TEST_F(BubbleTest, ATextTallerThanTheWorkAreaIsCutToTheLinesThatFit) {
  // 400 words: 7 a line (248 px), 58 lines, 1160 px. 700 ideographs: 17 a
  // line (272 px), 42 lines and the empty closing line of a split word, 860 px.
  std::string en;
  for (int i = 0; i < 400; ++i) en += i ? " word" : "word";
  std::string zh;
  for (int i = 0; i < 700; ++i) zh += "字";
  const hb::Rect work{0, 0, 1366, 768};
  hb::SetWorkArea(work);
  const ax::Rect pointer{700, 450, 0, 0};
  bubble::Show(en, zh, pointer, Opts(3), false, {});

  // Text budget 760 - 78 = 682: half each, 17 lines of 20 px. The window
  // (340 + 340 + 78 = 758 px) ends 4 px above the work area's bottom.
  EXPECT_EQ(hb::WindowRect(), Box(700, 6, 272 + 82, 758));
  const hb::Label en_label = hb::GetLabel(BUBBLE_LABEL_EN), zh_label = hb::GetLabel(BUBBLE_LABEL_ZH);
  EXPECT_EQ(en_label.rect, Box(12, 28, 252, 340));
  EXPECT_EQ(zh_label.rect, Box(12, 372, 276, 340));
  EXPECT_EQ(en_label.text, en) << "the label keeps the whole text";
  EXPECT_EQ(zh_label.text, zh);

  // Only whole lines inside the labels are drawn: 17 lines, the first 119
  // words of the English text.
  const std::vector<hb::Word> en_words = hb::PaintLabel(BUBBLE_LABEL_EN);
  ASSERT_EQ(en_words.size(), 17u * 7);
  EXPECT_EQ(en_words.back().y, 320);
  const std::vector<hb::Word> zh_words = hb::PaintLabel(BUBBLE_LABEL_ZH);
  ASSERT_EQ(zh_words.size(), 17u);
  EXPECT_EQ(zh_words.back().y, 320);

  // Every button is inside the work area; the row buttons sit beside the
  // visible part of their label.
  const hb::Rect win = hb::WindowRect();
  for (int id : {kCorrect, kAnalyze, kRow0, kRow1, kCopy, kSettings, kClose}) {
    SCOPED_TRACE(id);
    const hb::Button b = hb::GetButton(id);
    EXPECT_FALSE(b.hidden);
    EXPECT_GE(win.top + b.rect.top, work.top);
    EXPECT_LE(win.top + b.rect.bottom, work.bottom);
  }
  for (auto [row, label] : {std::pair{kRow0, en_label}, std::pair{kRow1, zh_label}}) {
    SCOPED_TRACE(row);
    const hb::Rect r = hb::GetButton(row).rect;
    EXPECT_GE(r.top, label.rect.top + 100);
    EXPECT_LE(r.bottom, label.rect.bottom - 100);
  }
  EXPECT_EQ(hb::GetButton(kCopy).rect.bottom, 758 - 8);

  // Without a work area the bubble keeps its whole height and draws all.
  hb::SetWorkAreaQueryFails(true);
  bubble::Show(en, zh, pointer, Opts(3), false, {});
  EXPECT_EQ(hb::WindowRect().height(), 1160 + 860 + 78);
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_EN).size(), 400u);
}

TEST_F(BubbleTest, WordsAreDrawnInTheirColours) {
  const std::string en = "She goes home";  // goes = [4, 8)
  bubble::Show(en, "她回家", kAnchor, Opts(3), false, {Span{4, 4}});
  using W = hb::Word;
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_EN),
            (std::vector<W>{{"She", 0, 0, hb::kWhite}, {"goes", 28, 0, hb::kRed}, {"home", 64, 0, hb::kWhite}}));
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_ZH), (std::vector<W>{{"她回家", 0, 0, hb::kWhite}}));

  bubble::Show(en, "她回家", kAnchor, Opts(3), true, {Span{4, 4}});
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_EN),
            (std::vector<W>{{"She", 0, 0, hb::kGreen}, {"goes", 28, 0, hb::kGreen}, {"home", 64, 0, hb::kGreen}}));
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_ZH), (std::vector<W>{{"她回家", 0, 0, hb::kWhite}}));

  // Lines: a line feed, and a word too wide for a line split into pieces.
  bubble::Show("ab\n" + std::string(40, 'x'), "", kAnchor, Opts(3), false, {Span{3, 1}});
  EXPECT_EQ(hb::PaintLabel(BUBBLE_LABEL_EN),
            (std::vector<W>{{"ab", 0, 0, hb::kWhite},
                            {std::string(34, 'x'), 0, 20, hb::kRed},
                            {std::string(6, 'x'), 0, 40, hb::kWhite}}));
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_EN).rect.height(), 80);  // and the empty closing line
}

TEST_F(BubbleTest, TraceLinesAndTheFirst128Spans) {
  std::vector<Span> spans;
  for (int i = 0; i < 129; ++i) spans.push_back(Span{i * 2, 1});
  std::string en(300, 'a');
  for (std::size_t i = 1; i < en.size(); i += 2) en[i] = ' ';
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bubble::Show(en, "", kAnchor, Opts(3), false, spans);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(hb::StoredSpans().size(), 128u);
  EXPECT_EQ(hb::StoredSpans().back().start, 254);
  EXPECT_EQ(err.rfind("[bubble] show diffs=128: [0,1) [2,3)", 0), 0u) << err;
  EXPECT_NE(err.find(" [254,255)\n"), std::string::npos);
  EXPECT_EQ(err.find("[256,257)"), std::string::npos);
  // The 129th span is not drawn: the word at 256 stays white.
  const auto words = hb::PaintLabel(BUBBLE_LABEL_EN);
  ASSERT_EQ(words.size(), 150u);
  EXPECT_EQ(words[127].colour, hb::kRed);
  EXPECT_EQ(words[128].colour, hb::kWhite);
  EXPECT_EQ(out.rfind("[bubble] Show en=\"a a", 0), 0u);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bubble::Show("He \"goes\"\n", "你好", kAnchor, Opts(3), true, {Span{3, 6}, Span{0, 2}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[bubble] Show en=\"He \\\"goes\\\"\\n\" zh=\"你好\" green=true diffs=[{3 6} {0 2}]\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[bubble] show diffs=2: [3,9) [0,2)\n");
  EXPECT_TRUE(hb::StoredGreen());
}

TEST_F(BubbleTest, WindowStylesRegionAndFailures) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  hb::Styles st = hb::WindowStyles();
  EXPECT_EQ(st.class_name, "NimbraBubble");
  EXPECT_EQ(st.style, 0x80000000u | 0x02000000u);                         // WS_POPUP, WS_CLIPCHILDREN
  EXPECT_EQ(st.ex_style, 0x08000000u | 0x00080000u | 0x80u | 0x8u);      // no-activate, layered, tool, topmost
  EXPECT_EQ(st.pos_flags, 0x0040u | 0x0010u);                            // SWP_SHOWWINDOW | SWP_NOACTIVATE
  EXPECT_EQ(hb::WindowRegion(), (hb::Region{283, 119, 28, 28}));
  EXPECT_EQ(hb::Alpha(), 255);

  // A refused region leaves the previous shape.
  hb::SetRegionRefused(true);
  bubble::Show(kEn200, "", kAnchor, Opts(3), false, {});
  EXPECT_EQ(hb::WindowRegion(), (hb::Region{283, 119, 28, 28}));
  hb::SetRegionRefused(false);

  // An English text that cannot be converted changes nothing on screen; the
  // buttons are placed for sizes 0.
  const hb::Rect before = hb::WindowRect();
  hb::SetConversionFails(true, false);
  bubble::Show("other", "", ax::Rect{10, 600, 5, 5}, Opts(3), false, {});
  EXPECT_EQ(hb::WindowRect(), before);
  EXPECT_EQ(hb::GetLabel(BUBBLE_LABEL_EN).text, kEn200);
  EXPECT_EQ(hb::GetButton(kRow0).rect.left, 16);

  // A Chinese text that cannot be converted counts as absent.
  hb::SetConversionFails(false, true);
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  EXPECT_FALSE(hb::GetLabel(BUBBLE_LABEL_ZH).visible);
  EXPECT_EQ(hb::WindowRect().height(), 94);
}

TEST(BubbleWithoutWindow, EverythingIsQuiet) {
  headless::Reset();
  hb::Reset();
  appkit::InitApplication();
  hb::SetWindowFails(true);
  bubble::Init();
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {Span{0, 3}});
  bubble::StartFadeOut();
  EXPECT_FALSE(bubble::FadeStep(bubble::Clock::now() - std::chrono::seconds(1)));
  bubble::Hide();
  EXPECT_FALSE(bubble::Visible());
  EXPECT_FALSE(hb::WindowExists());
  EXPECT_EQ(hb::Alpha(), std::nullopt);
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);
  hb::SetWindowFails(false);
}

TEST_F(BubbleTest, FadeRunsHalfASecondOnTheInjectedClock) {
  bubble::Show(kEn200, "", kAnchor, Opts(3), false, {});
  const auto t0 = now_;
  EXPECT_FALSE(bubble::FadeStep(t0 + std::chrono::seconds(1)));  // not fading: nothing
  bubble::StartFadeOut();
  EXPECT_TRUE(bubble::Fading);
  EXPECT_EQ(hb::Alpha(), 255);
  struct Step {
    int ms;
    bool ended;
    int alpha;
  } steps[] = {{100, false, 204}, {250, false, 127}, {-100, false, 255}, {499, false, 0}, {500, true, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(bubble::FadeStep(t0 + std::chrono::milliseconds(s.ms)), s.ended);
    if (!s.ended) {
      EXPECT_EQ(hb::Alpha(), s.alpha);
    }
  }
  EXPECT_EQ(hb::Alpha(), 0);  // an ended fade leaves the opacity as it was
  EXPECT_TRUE(bubble::Visible());
  bubble::Hide();
  EXPECT_FALSE(bubble::Visible());
  EXPECT_FALSE(bubble::Fading);
  EXPECT_EQ(hb::Alpha(), 255);
}

TEST_F(BubbleTest, ASecondStartDoesNotRestartAndShowCancels) {
  bubble::Show(kEn200, "", kAnchor, Opts(3), false, {});
  const auto t0 = now_;
  bubble::StartFadeOut();
  now_ = t0 + std::chrono::milliseconds(200);
  EXPECT_FALSE(bubble::FadeStep(now_));
  bubble::StartFadeOut();  // keeps the start at t0
  EXPECT_FALSE(bubble::FadeStep(t0 + std::chrono::milliseconds(250)));
  EXPECT_EQ(hb::Alpha(), 127);
  EXPECT_TRUE(bubble::FadeStep(t0 + std::chrono::milliseconds(500)));

  bubble::Show(kEn200, "", kAnchor, Opts(3), false, {});
  EXPECT_FALSE(bubble::Fading);
  EXPECT_EQ(hb::Alpha(), 255);
  EXPECT_FALSE(bubble::FadeStep(t0 + std::chrono::seconds(5)));

  bubble::StartFadeOut();
  EXPECT_FALSE(bubble::FadeStep(now_ + std::chrono::milliseconds(100)));
  bubble::CancelFade();
  EXPECT_FALSE(bubble::Fading);
  EXPECT_EQ(hb::Alpha(), 255);
}

TEST_F(BubbleTest, RowButtonTitles) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3, 1, "Copy", "Copy"), false, {});
  const R row0 = hb::GetButton(kRow0).rect;
  struct Step {
    std::int64_t row;
    const char* title;
    bool row0_hidden;
    const char* row0_title;
    bool row1_hidden;
    const char* row1_title;
  } steps[] = {
      {0, "", true, "Copy", false, "Copy"},         // hidden, old title kept
      {0, "Copied", false, "Copied", false, "Copy"},  // shown again with the new title
      {1, "Copied", false, "Copied", false, "Copied"},
      {1, "", false, "Copied", true, "Copied"},
      {2, "", true, "Copied", true, "Copied"},  // other rows address row 0
      {-1, "Apply", false, "Apply", true, "Copied"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.row) + " \"" + s.title + "\"");
    bubble::SetRowButtonTitle(s.row, s.title);
    EXPECT_EQ(hb::GetButton(kRow0).hidden, s.row0_hidden);
    EXPECT_EQ(hb::GetButton(kRow0).title, s.row0_title);
    EXPECT_EQ(hb::GetButton(kRow1).hidden, s.row1_hidden);
    EXPECT_EQ(hb::GetButton(kRow1).title, s.row1_title);
  }
  EXPECT_EQ(hb::GetButton(kRow0).rect, row0);
}

TEST_F(BubbleTest, PointerFlagsAccumulateAndAreClearedByReading) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);

  // Over the background and the text the platform makes the moves non-client
  // ones: the pointer still counts as outside.
  auto [bx, by] = Screen(276, 70);
  hb::MovePointer(bx, by);
  auto [tx, ty] = Centre(hb::GetLabel(BUBBLE_LABEL_EN).rect);
  hb::MovePointer(tx, ty);
  EXPECT_FALSE(bubble::MouseInside());
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);

  hb::PointerMoveInClient();
  hb::PointerMoveInClient();
  EXPECT_TRUE(bubble::MouseInside());
  EXPECT_EQ(bubble::ConsumeMouseEvents(), bubble::MouseEntered);
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);
  hb::PointerLeave();
  EXPECT_FALSE(bubble::MouseInside());
  EXPECT_EQ(bubble::ConsumeMouseEvents(), bubble::MouseLeft);

  // Entered and left between two reads: both bits.
  hb::PointerMoveInClient();
  hb::MovePointer(tx, ty);
  EXPECT_EQ(bubble::ConsumeMouseEvents(), bubble::MouseEntered | bubble::MouseLeft);
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);

  // Hide clears the pointer state, also on a hidden bubble, and makes the
  // window opaque again.
  hb::PointerMoveInClient();
  bubble::StartFadeOut();
  bubble::FadeStep(now_ + std::chrono::milliseconds(250));
  bubble::Hide();
  EXPECT_FALSE(bubble::MouseInside());
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);
  EXPECT_EQ(hb::Alpha(), 255);
  bubble::Hide();
  EXPECT_FALSE(bubble::Visible());
  EXPECT_EQ(bubble::ConsumeMouseEvents(), 0);
  EXPECT_EQ(hb::Alpha(), 255);
}

TEST_F(BubbleTest, EachButtonRaisesItsBitAndNoneMovesTheBubble) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  const hb::Rect where = hb::WindowRect();
  appkit::PollEvents();
  const std::pair<int, int> buttons[] = {
      {kCorrect, appkit::EventBubbleTabCorrect}, {kAnalyze, appkit::EventBubbleTabAnalyze},
      {kRow0, appkit::EventBubbleRow0},          {kRow1, appkit::EventBubbleRow1},
      {kCopy, appkit::EventBubbleCopy},          {kSettings, appkit::EventBubbleSettings},
      {kClose, appkit::EventBubbleClose},
  };
  for (auto [id, bit] : buttons) {
    SCOPED_TRACE(id);
    EXPECT_EQ(hb::HitTest(Centre(hb::GetButton(id).rect).first, Centre(hb::GetButton(id).rect).second), 1);
    EXPECT_TRUE(hb::ClickButton(id));
    EXPECT_EQ(appkit::PollEvents(), bit);
    // Pressing a button and moving the pointer a little is its click too.
    auto [x, y] = Centre(hb::GetButton(id).rect);
    EXPECT_FALSE(hb::Drag(x, y, 3, 2));
    EXPECT_EQ(appkit::PollEvents(), bit);
    EXPECT_EQ(hb::WindowRect(), where);
  }

  // A hidden row button and a hidden bubble take no clicks.
  bubble::SetRowButtonTitle(1, "");
  EXPECT_FALSE(hb::ClickButton(kRow1));
  bubble::Hide();
  EXPECT_FALSE(hb::ClickButton(kCopy));
  EXPECT_EQ(appkit::PollEvents(), 0);
}

TEST_F(BubbleTest, DraggingByTheBackgroundOrTheTextMovesTheBubble) {
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  const hb::Rect start = hb::WindowRect();
  auto [bx, by] = Screen(278, 60);  // the right margin, beside row 0
  EXPECT_EQ(hb::HitTest(bx, by), 2);
  EXPECT_TRUE(hb::Drag(bx, by, 60, -40));
  EXPECT_EQ(hb::WindowRect(), Box(start.left + 60, start.top - 40, 282, 118));

  auto [tx, ty] = Centre(hb::GetLabel(BUBBLE_LABEL_ZH).rect);
  EXPECT_EQ(hb::HitTest(tx, ty), 2);
  EXPECT_TRUE(hb::Drag(tx, ty, -10, 5));
  EXPECT_EQ(hb::WindowRect(), Box(start.left + 50, start.top - 35, 282, 118));
  EXPECT_EQ(appkit::PollEvents(), 0);
  EXPECT_EQ(hb::HitTest(start.left + 2000, ty), 0);

  // The next show places it again.
  bubble::Show(kEn200, kZh120, kAnchor, Opts(3), false, {});
  EXPECT_EQ(hb::WindowRect(), start);
}

}  // namespace
