// Reading the focused control and writing a correction back, over the
// headless layer: tests act as the user and as the other application.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ax/ax.h"
#include "ax/headless.h"

namespace {

namespace h = headless_ax;
using namespace std::string_literals;

// Program paths given to SetForeground: the scenes below show kFirefox and kChrome as listed
// browsers, whose Document reads as web, while kMail is an unlisted program whose Document is read
// like any other. kNotepad is a plain program.
constexpr const char* kFirefox = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";
constexpr const char* kChrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
constexpr const char* kMail = "C:\\Program Files\\Mozilla Thunderbird\\thunderbird.exe";
constexpr const char* kNotepad = "C:\\windows\\notepad.exe";

// Each test starts from a reset headless layer. TearDown then checks that every element reference
// handed out was released, so a leak in any read or write path fails the test that caused it.
class AxTest : public ::testing::Test {
 protected:
  void SetUp() override { h::Reset(); }
  void TearDown() override { EXPECT_EQ(h::LiveReferences(), 0) << "element references leaked"; }
};

// Only the three named reasons carry a message. SkipNone and out-of-range values such as 7 and -1
// both give an empty string.
TEST(SkipReason, Messages) {
  EXPECT_EQ(ax::SkipNone.String(), "");
  EXPECT_EQ(ax::SkipPassword.String(), "安全字段(密码框)");
  EXPECT_EQ(ax::SkipNoAccessibility.String(), "应用不暴露辅助功能信息");
  EXPECT_EQ(ax::SkipNotText.String(), "非文本输入域");
  EXPECT_EQ(ax::SkipReason(7).String(), "");
  EXPECT_EQ(ax::SkipReason(-1).String(), "");
}

// A web page: a Document without value pattern inside a browser's pane.
h::Id FocusWebDocument(const char* text) {
  // The Document has a text pattern and no value pattern, so its text can come only through the
  // text pattern. The caller's SetForeground decides whether it counts as web.
  h::Id doc = h::NewElement(h::kDocument, h::NewElement(h::kPane));
  h::SetTextPattern(doc, text);
  h::Focus(doc);
  return doc;
}

TEST_F(AxTest, ReadFocusedLightCases) {
  struct Case {
    const char* name;
    std::function<void()> scene;
    ax::LightSnapshot want;
  };
  // Each Case lists the expected LightSnapshot fields in this order: Text, Sel, Role, IsWeb, Skip.
  const Case cases[] = {
      {"plain edit with a selection through EM_GETSEL",
       [] {
         h::SetForeground("Untitled - Notepad", kNotepad);
         h::FocusPlainEdit("Hello world. Fine.");
         // Units 3 to 7 of "Hello world. Fine." give "lo w", so the end offset is exclusive.
         h::Select(3, 7);
       },
       {"Hello world. Fine.", "lo w", "Edit", false, ax::SkipNone}},
      {"plain edit, selection end beyond the value",
       [] {
         h::FocusPlainEdit("abcdefg");
         // The end 9 lies past the 7-character value, so Sel comes back empty rather than clipped,
         // while Text is still read in full.
         h::Select(3, 9);
       },
       {"abcdefg", "", "Edit", false, ax::SkipNone}},
      {"rich document with a selection through the text pattern",
       [] {
         h::FocusRichDocument("One two three.");
         h::Select(4, 7);
       },
       {"One two three.", "two", "Document", false, ax::SkipNone}},
      {"several selected ranges are joined",
       [] {
         h::FocusRichDocument("One two three.");
         // The empty middle range {3,3} adds nothing, and the ranges are joined with no separator:
         // "One" plus "three" gives "Onethree".
         h::SelectRanges({{0, 3}, {3, 3}, {8, 13}});
       },
       {"One two three.", "Onethree", "Document", false, ax::SkipNone}},
      {"web page in a listed browser",
       [] {
         h::SetForeground("Page - Mozilla Firefox", kFirefox);
         // In a listed browser only the selection is returned: Text stays empty and IsWeb is true.
         FocusWebDocument("Some page text.");
         h::Select(5, 9);
       },
       {"", "page", "Document", true, ax::SkipNone}},
      {"web page without selection",
       [] {
         h::SetForeground("Page", kChrome);
         FocusWebDocument("Some page text.");
       },
       {"", "", "Document", true, ax::SkipNone}},
      {"browser address bar",
       [] {
         h::SetForeground("Page - Google Chrome", kChrome);
         // An Edit inside a browser is not web content, so the address bar's whole value is read.
         h::FocusPlainEdit("example.com/path");
       },
       {"example.com/path", "", "Edit", false, ax::SkipNone}},
      {"reader pane of an unlisted program",
       [] {
         h::SetForeground("Inbox - Thunderbird", kMail);
         // The same web-shaped Document under an unlisted program is read whole and reported as
         // not web.
         FocusWebDocument("Dear Ann, thanks.");
       },
       {"Dear Ann, thanks.", "", "Document", false, ax::SkipNone}},
      {"empty reader pane of an unlisted program",
       [] {
         h::SetForeground("Inbox - Thunderbird", kMail);
         // Empty text in that Document yields SkipNoAccessibility, but the role is still reported.
         FocusWebDocument("");
       },
       {"", "", "Document", false, ax::SkipNoAccessibility}},
      {"browser whose process cannot be queried",
       [] {
         // An empty process path is not matched against the browser list, so the page text is read
         // as in any program.
         h::SetForeground("Page", "");
         FocusWebDocument("Some page text.");
       },
       {"Some page text.", "", "Document", false, ax::SkipNone}},
      {"password box", [] { h::FocusPasswordBox("hunter2"); },
       {"", "", "", false, ax::SkipPassword}},
      {"document whose value is empty reads its document range",
       [] {
         h::Id d = h::FocusRichDocument("Body text.");
         // An empty value pattern is not taken as the text: the read falls back to the text
         // pattern's document range.
         h::SetValuePattern(d, "");
       },
       {"Body text.", "", "Document", false, ax::SkipNone}},
      {"empty plain edit", [] { h::FocusPlainEdit(""); }, {"", "", "Edit", false, ax::SkipNoAccessibility}},
      {"Edit as the 15th ancestor",
       [] {
         h::Id e = h::NewElement(h::kEdit);
         h::SetValuePattern(e, "outer");
         // The focused element sits 15 levels above the Edit and is itself a Button. The ancestor
         // search still reaches the Edit at this depth.
         for (int i = 0; i < 15; ++i) e = h::NewElement(i == 14 ? h::kButton : h::kPane, e);
         h::Focus(e);
       },
       {"outer", "", "Edit", false, ax::SkipNone}},
      {"Edit as the 16th ancestor",
       [] {
         h::Id e = h::NewElement(h::kEdit);
         h::SetValuePattern(e, "outer");
         // One more level puts the Edit out of reach. The result then matches a focus with no Edit
         // or Document ancestor: SkipNotText with an empty role.
         for (int i = 0; i < 16; ++i) e = h::NewElement(i == 15 ? h::kButton : h::kPane, e);
         h::Focus(e);
       },
       {"", "", "", false, ax::SkipNotText}},
      {"no focused element", [] { h::Focus(h::kNone); }, {"", "", "", false, ax::SkipNotText}},
      {"no automation object",
       [] {
         h::SetAutomationUnavailable();
         // An unavailable automation object gives the same result as having no focus at all.
         h::FocusPlainEdit("text");
       },
       {"", "", "", false, ax::SkipNotText}},
      {"record cannot be allocated",
       [] {
         h::FocusPlainEdit("text");
         // The failure is set after the scene, so the focus and target are found and only the
         // record fails. That gives SkipNoAccessibility, unlike the SkipNotText of a failed
         // search.
         h::SetAllocationFails();
       },
       {"", "", "", false, ax::SkipNoAccessibility}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset is called per case because each scene leaves focus, foreground and failure switches
    // behind. Checking LiveReferences per case ties any leak to one scene.
    h::Reset();
    c.scene();
    ax::LightSnapshot got = ax::ReadFocusedLight();
    EXPECT_EQ(got.Text, c.want.Text);
    EXPECT_EQ(got.Sel, c.want.Sel);
    EXPECT_EQ(got.Role, c.want.Role);
    EXPECT_EQ(got.IsWeb, c.want.IsWeb);
    // On a mismatch the raw numeric value of Skip is printed, since SkipNone has an empty message.
    EXPECT_EQ(got.Skip, c.want.Skip) << got.Skip.value();
    EXPECT_EQ(h::LiveReferences(), 0);
  }
}

TEST_F(AxTest, SelectionDiagnosticsOfThePlatformLayer) {
  struct Case {
    const char* name;
    std::function<h::Id()> scene;
    std::int32_t diag;
    const char* sel;  // nullptr: none
  };
  // The codes shown are these: a text-pattern selection gives 3; a caret or an empty range list
  // gives 2; an unavailable selection gives 1; a native edit selection gives 4; a native edit
  // whose end lies past the value, one with no selection, or no native window gives 0.
  const Case cases[] = {
      {"text pattern", [] { h::Id e = h::FocusRichDocument("abc def"); h::Select(4, 7); return e; }, 3, "def"},
      {"text pattern, caret only", [] { return h::FocusRichDocument("abc"); }, 2, nullptr},
      {"text pattern, no range", [] { h::Id e = h::FocusRichDocument("abc"); h::SelectRanges({}); return e; }, 2, nullptr},
      {"text pattern, selection unavailable",
       [] { h::Id e = h::FocusRichDocument("abc"); h::SetSelectionUnavailable(e); return e; }, 1, nullptr},
      {"native edit units 3 to 6",
       [] { h::Id e = h::FocusPlainEdit("0123456789"); h::Select(3, 7); return e; }, 4, "3456"},
      {"native edit, value shorter than the end",
       [] { h::Id e = h::FocusPlainEdit("0123456"); h::Select(3, 8); return e; }, 0, nullptr},
      {"native edit, no selection", [] { return h::FocusPlainEdit("abc"); }, 0, nullptr},
      {"no native window", [] {
         // An Edit with a value but no native window cannot be read through EM_GETSEL, so sel_diag
         // is 0 and there is no selection.
         h::Id e = h::NewElement(h::kEdit);
         h::SetValuePattern(e, "abc");
         h::Focus(e);
         return e; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h::Reset();
    c.scene();
    ax_element* focused = ax_focused_element();
    ASSERT_NE(focused, nullptr);
    // The caller owns both the record and the focused element. Each must be handed back, with
    // ax_light_free and ax_release, or the fixture's reference check fails.
    ax_light* rec = ax_snapshot_light(focused, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->sel_diag, c.diag);
    if (c.sel == nullptr) {
      EXPECT_EQ(rec->sel, nullptr);
    } else {
      ASSERT_NE(rec->sel, nullptr);
      EXPECT_STREQ(rec->sel, c.sel);
    }
    ax_light_free(rec);
    ax_release(focused);
  }
}

TEST_F(AxTest, PasswordFieldContentIsNeverRead) {
  // Even with the whole password selected, the record marks is_password and gives the role, but
  // text and sel stay null. Neither trace gets a line, so nothing from the field reaches a log.
  h::FocusPasswordBox("hunter2");
  h::Select(0, 7);
  ax_element* focused = ax_focused_element();
  ASSERT_NE(focused, nullptr);
  ax_light* rec = ax_snapshot_light(focused, 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->is_password, 1);
  EXPECT_STREQ(rec->role, "Edit");
  EXPECT_EQ(rec->text, nullptr);
  EXPECT_EQ(rec->sel, nullptr);
  ax_light_free(rec);
  ax_release(focused);
  EXPECT_EQ(ax::ReadFocusedLight(), (ax::LightSnapshot{"", "", "", false, ax::SkipPassword}));
  EXPECT_TRUE(h::ReadingTrace().empty());
  EXPECT_TRUE(h::PlatformTrace().empty());
}

TEST_F(AxTest, ReadingTraceLinesShareOneTenSecondLimit) {
  // Web content with nothing selected writes the line of the web case.
  h::SetForeground("Page", kFirefox);
  FocusWebDocument("Text.");
  // A web Document with no selection reports selDiag 2 and writes the web-specific line, not the
  // generic empty-selection line.
  ax::ReadFocusedLight();
  ASSERT_EQ(h::ReadingTrace().size(), 1u);
  EXPECT_EQ(h::ReadingTrace()[0], "[dbg][win] 网页正文选中为空: role=Document ctype=50030 selDiag=2\n");
  // Any of the four lines within the next 10 s is dropped.
  h::Focus(h::kNone);
  h::AdvanceTime(9999);
  ax::ReadFocusedLight();
  EXPECT_EQ(h::ReadingTrace().size(), 1u);
  h::AdvanceTime(1);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::ReadingTrace().size(), 2u);
  EXPECT_EQ(h::ReadingTrace()[1], "[dbg][win] AX 焦点读取失败（无焦点元素或 UIA 不可用）\n");

  h::Focus(h::NewElement(h::kButton));
  h::AdvanceTime(10000);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::ReadingTrace().size(), 3u);
  EXPECT_EQ(h::ReadingTrace()[2], "[dbg][win] AX 目标定位失败: 焦点控件类型=50000（无 Edit/Document 祖先）\n");

  // A non-browser path makes the same kind of Document non-web, so the generic line is written.
  // "Hello." gives textLen=6.
  h::SetForeground("Document - WordPad", "C:\\Program Files\\Windows NT\\Accessories\\wordpad.exe");
  h::FocusRichDocument("Hello.");
  h::AdvanceTime(10000);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::ReadingTrace().size(), 4u);
  EXPECT_EQ(h::ReadingTrace()[3],
            "[dbg][win] 选中为空: role=Document ctype=50030 isWeb=false selDiag=2 textLen=6\n");

  // A text that is read with a selection writes nothing.
  h::Select(0, 5);
  // The window is open again, but a read that finds a selection writes nothing.
  h::AdvanceTime(10000);
  ax::ReadFocusedLight();
  EXPECT_EQ(h::ReadingTrace().size(), 4u);
}

TEST_F(AxTest, FocusOnANonTextControlAsksItsTypeAgainOnlyForAWrittenLine) {
  // A button in a pane: the search asks both types and finds no target.
  h::Focus(h::NewElement(h::kButton, h::NewElement(h::kPane)));
  struct Step {
    std::uint32_t advance_ms;
    int queries;  // the search's two, and one more only for a written line
    std::size_t lines;
  };
  // Times run 0, 300, 9999, 10000 and 10300 ms. Only at 0 and 10000, where a line is actually
  // written, is the type asked a third time for the message. So the limit is checked before that
  // query.
  const Step steps[] = {{0, 3, 1}, {300, 2, 1}, {9699, 2, 1}, {1, 3, 2}, {300, 2, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.advance_ms);
    h::AdvanceTime(step.advance_ms);
    int before = h::ControlTypeQueries();
    EXPECT_EQ(ax::ReadFocusedLight().Skip, ax::SkipNotText);
    EXPECT_EQ(h::ControlTypeQueries() - before, step.queries);
    EXPECT_EQ(h::ReadingTrace().size(), step.lines);
  }
  EXPECT_EQ(h::ReadingTrace()[1], "[dbg][win] AX 目标定位失败: 焦点控件类型=50000（无 Edit/Document 祖先）\n");
}

TEST_F(AxTest, PlatformTraceLinesOfTheNativePathShareTheirOwnLimit) {
  // Caret at 0 in an edit control: EM_GETSEL answers 0.
  h::Id e = h::FocusPlainEdit("");
  h::Type("x");
  h::Select(0, 0);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::PlatformTrace().size(), 1u);
  EXPECT_EQ(h::PlatformTrace()[0], "[dbg][win] HWND 回退: class=Edit EM_GETSEL ok=1 sr=0\n");
  // The platform trace needs more than 10000 ms: the line is dropped at exactly 10000 and written
  // at 10001. The reading trace already writes at exactly 10000.
  h::AdvanceTime(10000);  // not more than 10000 ms
  ax::ReadFocusedLight();
  EXPECT_EQ(h::PlatformTrace().size(), 1u);
  // A window that does not answer.
  h::SetNativeWindow(e, "Hung", false);
  h::AdvanceTime(1);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::PlatformTrace().size(), 2u);
  EXPECT_EQ(h::PlatformTrace()[1], "[dbg][win] HWND 回退: class=Hung EM_GETSEL ok=0 sr=0\n");
  // A selection in a native window whose element has no value pattern.
  h::Id d = h::NewElement(h::kDocument);
  h::SetNativeWindow(d, "Custom");
  h::SetValuePattern(d, std::nullopt);
  h::Focus(d);
  h::Select(1, 2);
  h::AdvanceTime(10001);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::PlatformTrace().size(), 3u);
  EXPECT_EQ(h::PlatformTrace()[2], "[dbg][win] HWND 回退: 有选区但无 ValuePattern\n");
  // A class name is the other program's text: its line break is escaped.
  h::SetNativeWindow(e, "Hung\r\n2099/01/01 00:00:00 FORGED", false);
  h::Focus(e);
  h::AdvanceTime(10001);
  ax::ReadFocusedLight();
  ASSERT_EQ(h::PlatformTrace().size(), 4u);
  EXPECT_EQ(h::PlatformTrace()[3],
            "[dbg][win] HWND 回退: class=Hung\\r\\n2099/01/01 00:00:00 FORGED EM_GETSEL ok=0 sr=0\n");
}

TEST_F(AxTest, AutomationObjectIsRecreatedAtMostOnceInFiveSeconds) {
  h::FocusPlainEdit("text");
  // Every focus query fails. The first read creates the object, fails, and re-creates it once,
  // giving 2 creations, and the read still returns SkipNotText.
  h::SetFocusQueryFails();
  EXPECT_EQ(ax::ReadFocusedLight().Skip, ax::SkipNotText);
  EXPECT_EQ(h::AutomationCreations(), 2);  // the first one and one re-creation
  // At 3000 ms after the re-creation no new object is made.
  h::AdvanceTime(3000);
  EXPECT_EQ(ax::ReadFocusedLight().Skip, ax::SkipNotText);
  EXPECT_EQ(h::AutomationCreations(), 2);
  // At exactly 5000 ms a third object is created.
  h::AdvanceTime(2000);  // 5000 ms after the re-creation
  ax::ReadFocusedLight();
  EXPECT_EQ(h::AutomationCreations(), 3);
  // Once the focus can be read again the object is kept.
  h::SetFocusQueryFails(false);
  // Once a focus query succeeds the object is kept, even 6000 ms later.
  h::AdvanceTime(6000);
  EXPECT_EQ(ax::ReadFocusedLight().Text, "text");
  EXPECT_EQ(h::AutomationCreations(), 3);
}

TEST_F(AxTest, ReadFocusedContextCases) {
  // The title is cut to 511 characters: a 600-character ASCII title keeps 511 'T's.
  const std::string long_title(600, 'T');
  // The cut counts characters, not UTF-8 bytes: 511 copies of a three-byte character, 1533 bytes,
  // are kept.
  const std::string long_cjk = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "标";
    return s;
  }();
  std::string cjk_511;
  for (int i = 0; i < 511; ++i) cjk_511 += "标";
  struct Case {
    const char* name;
    std::function<void()> scene;
    std::string app;
    ax::Rect frame;
    bool web;
  };
  const Case cases[] = {
      {"edit with its rectangle",
       [] {
         h::SetForeground("Untitled - Notepad", kNotepad);
         h::SetBounds(h::FocusPlainEdit("x"), ax::Rect{10, 20, 300, 40});
       },
       "Untitled - Notepad", {10, 20, 300, 40}, false},
      {"600-character title", [&] {
         h::SetForeground(long_title, kNotepad);
         h::FocusPlainEdit("x");
       }, std::string(511, 'T'), {}, false},
      {"600-character Chinese title", [&] {
         h::SetForeground(long_cjk, kNotepad);
         h::FocusPlainEdit("x");
       }, cjk_511, {}, false},
      {"window without title", [] {
         h::SetForeground("", kNotepad);
         h::SetBounds(h::FocusPlainEdit("x"), ax::Rect{1, 2, 3, 4});
       }, "", {1, 2, 3, 4}, false},
      {"web content: 1x1 at the pointer", [] {
         h::SetForeground("Page", kFirefox);
         // For web content the element's own bounds are ignored. The frame is a 1x1 rectangle at
         // the pointer, here (640, 360).
         h::SetBounds(FocusWebDocument("x"), ax::Rect{5, 5, 500, 500});
         h::SetPointer(640, 360);
       }, "Page", {640, 360, 1, 1}, true},
      {"unreadable rectangle keeps the title", [] {
         h::SetForeground("Editor", kNotepad);
         // An unreadable rectangle leaves the frame zero but still returns the title.
         h::SetBounds(h::FocusPlainEdit("x"), std::nullopt);
       }, "Editor", {}, false},
      {"no target", [] {
         h::SetForeground("Editor", kNotepad);
         // With no Edit or Document target even the title is dropped.
         h::Focus(h::NewElement(h::kButton));
       }, "", {}, false},
      {"record cannot be allocated", [] {
         h::SetForeground("Editor", kNotepad);
         h::FocusPlainEdit("x");
         h::SetAllocationFails();
       }, "", {}, false},
  };
  // Sel is checked to be an empty Range in every case. After the loop, the reading trace is
  // checked to be empty, so ReadFocusedContext writes no line even when it finds no target.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h::Reset();
    c.scene();
    ax::FocusedContext got = ax::ReadFocusedContext();
    EXPECT_EQ(got.App, c.app);
    EXPECT_EQ(got.Frame, c.frame);
    EXPECT_EQ(got.Sel, ax::Range{});
    EXPECT_EQ(got.IsWeb, c.web);
    EXPECT_EQ(h::LiveReferences(), 0);
  }
  EXPECT_TRUE(h::ReadingTrace().empty());
}

TEST_F(AxTest, MousePos) {
  h::SetPointer(12.0, 34.0);
  ax::Point p = ax::MousePos();
  EXPECT_EQ(p.X, 12.0);
  EXPECT_EQ(p.Y, 34.0);
  // An unreadable pointer gives (0, 0).
  h::SetPointerUnreadable();
  p = ax::MousePos();
  EXPECT_EQ(p.X, 0.0);
  EXPECT_EQ(p.Y, 0.0);
}

TEST_F(AxTest, ReplaceFocusedCases) {
  struct Case {
    const char* name;
    std::function<h::Id()> scene;
    std::string old_text, new_text;
    ax::ReplaceResult want;
    std::string value_after, document_after;
    std::pair<int, int> selection_after;
  };
  // selection_after is the headless selection after the call. In these cases a value write leaves
  // {0,0}, while an edit left untouched keeps its caret at the end of the text, for example 28 for
  // "Hello world. Something else.".
  const Case cases[] = {
      {"second sentence of a plain edit",
       [] { return h::FocusPlainEdit("Hello world. This is a good idea."); },
       "This is a good idea.", "This is a great idea.", {true, false},
       "Hello world. This is a great idea.", "", {0, 0}},
      {"the second of two equal occurrences",
       [] { return h::FocusPlainEdit("I has it. I has it."); }, "I has it.", "I have it.",
       {true, false}, "I has it. I have it.", "", {0, 0}},
      {"sentence changed since it was sent",
       [] { return h::FocusPlainEdit("Hello world. Something else."); }, "This is a good idea.",
       "x", {false, false}, "Hello world. Something else.", "", {28, 28}},
      {"letter case differs (value)", [] { return h::FocusPlainEdit("this is fine."); },
       "This is fine.", "x", {false, false}, "this is fine.", "", {13, 13}},
      {"letter case differs (document)", [] { return h::FocusRichDocument("this is fine."); },
       "This is fine.", "x", {false, false}, "", "this is fine.", {13, 13}},
      {"rich document: the last occurrence is selected",
       [] { return h::FocusRichDocument("Go now. Go now."); }, "Go now.", "Go today.",
       {false, true}, "", "Go now. Go now.", {8, 15}},
      {"read-only value falls back to the selection",
       [] {
         h::Id e = h::FocusRichDocument("It are. It are.");
         // A read-only value is not written. The last occurrence is selected instead, just as for
         // a document without a value pattern.
         h::SetValuePattern(e, "It are. It are.", /*read_only=*/true);
         return e;
       },
       "It are.", "It is.", {false, true}, "It are. It are.", "It are. It are.", {8, 15}},
      {"web content changes nothing",
       [] {
         h::SetForeground("Page", kFirefox);
         // In web content neither Replaced nor Selected is set, and the user's selection {0,2} is
         // left as it was.
         h::Id d = FocusWebDocument("It are.");
         h::Select(0, 2);
         return d;
       },
       "It are.", "It is.", {false, false}, "", "It are.", {0, 2}},
      // A value may hold NUL characters: it is read, searched and written
      // whole, so nothing after a NUL is lost.
      {"NUL in the value: the text after it is kept",
       [] { return h::FocusPlainEdit("First part. Old sentence.\0 tail"s); }, "Old sentence.",
       "New sentence.", {true, false}, "First part. New sentence.\0 tail"s, "", {0, 0}},
      {"NUL in the value: the last occurrence lies after it",
       [] { return h::FocusPlainEdit("Old one.\0 Old one. tail"s); }, "Old one.", "New one.",
       {true, false}, "Old one.\0 New one. tail"s, "", {0, 0}},
      {"NUL in the new text: written whole",
       [] { return h::FocusPlainEdit("First part. Old sentence."); }, "Old sentence.",
       "New\0sentence."s, {true, false}, "First part. New\0sentence."s, "", {0, 0}},
      {"empty old text",
       [] { return h::FocusPlainEdit("It are."); }, "", "It is.", {false, false}, "It are.", "", {7, 7}},
      {"empty new text",
       [] { return h::FocusPlainEdit("It are."); }, "It are.", "", {false, false}, "It are.", "", {7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h::Reset();
    h::Id e = c.scene();
    // Every case passes the same range {true,1,2}. In each case shown the outcome follows the
    // search for the last occurrence of old_text, not offsets 1 to 2.
    ax::ReplaceResult got = ax::ReplaceFocused(c.old_text, c.new_text, ax::Range{true, 1, 2});
    EXPECT_EQ(got.Replaced, c.want.Replaced);
    EXPECT_EQ(got.Selected, c.want.Selected);
    EXPECT_EQ(h::ValueOf(e), c.value_after);
    EXPECT_EQ(h::DocumentOf(e), c.document_after);
    EXPECT_EQ(h::SelectionOf(e), c.selection_after);
    EXPECT_EQ(h::LiveReferences(), 0);
  }
}

TEST_F(AxTest, EmptyTextsMakeNoAutomationCall) {
  // Empty old or new text returns before any automation object is created or any value is written.
  h::FocusPlainEdit("It are.");
  ax::ReplaceFocused("", "x", {});
  ax::ReplaceFocused("x", "", {});
  EXPECT_EQ(h::AutomationCreations(), 0);
  EXPECT_EQ(h::ValueWrites(), 0);
}

TEST_F(AxTest, UserTypesSelectsAndSwitchesToABrowser) {
  h::SetForeground("Untitled - Notepad", kNotepad);
  // Typed text builds the value; with no selection Sel is empty while Text holds the whole value.
  h::FocusPlainEdit();
  h::Type("Hello world. ");
  h::Type("This is a good idea.");
  ax::LightSnapshot s = ax::ReadFocusedLight();
  EXPECT_EQ(s.Text, "Hello world. This is a good idea.");
  EXPECT_EQ(s.Sel, "");
  h::Select(0, 5);
  EXPECT_EQ(ax::ReadFocusedLight().Sel, "Hello");

  h::SetForeground("News - Mozilla Firefox", kFirefox);
  // After switching to a browser the same calls give web results: Text is empty and only the
  // selection is returned. ReadFocusedContext agrees on IsWeb.
  FocusWebDocument("Breaking news today.");
  h::Select(9, 13);
  s = ax::ReadFocusedLight();
  EXPECT_TRUE(s.IsWeb);
  EXPECT_EQ(s.Text, "");
  EXPECT_EQ(s.Sel, "news");
  EXPECT_TRUE(ax::ReadFocusedContext().IsWeb);
}

}  // namespace
