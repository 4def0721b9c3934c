// Windows, controls, dark painting and the QR view of the native UI layer:
// the platform-free decisions, and the operations driven on the headless
// layer as a user would drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appkit/appkit.h"
#include "appkit/appkit_platform.h"
#include "appkit/headless.h"
#include "appkit/rules.h"
#include "qr/qr.h"

namespace appkit {
namespace {

class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    InitApplication();
  }
  void TearDown() override { headless::Reset(); }
};

// --- Placement and centring -------------------------------------------------

TEST(Placement, FrameToTopLeft) {
  const struct {
    double x, y, w, h;
    int client_height;
    Placement want;
  } table[] = {
      {10.9, 0.6, 50, 20.6, 300, {10, 279, 50, 20}},  // y + h = 21.2 is truncated once
      {0, 0, 100, 30, 300, {0, 270, 100, 30}},        // y = 0 touches the bottom edge
      {5, 270, 100, 30, 300, {5, 0, 100, 30}},        // y + h = client height touches the top
      {-0.5, -0.5, 10.99, 10.5, 100, {0, 90, 10, 10}},  // negative values truncate toward zero
      {-20.7, -10, 40, 20, 100, {-20, 90, 40, 20}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(PlaceFrame(c.x, c.y, c.w, c.h, c.client_height), c.want) << c.x << "," << c.y;
  }
}

TEST(Placement, CentringHalvesTheSpareSpaceTowardZero) {
  const struct {
    int l, t, r, b, w, h;
    Point want;
  } table[] = {
      {0, 0, 1280, 770, 1179, 400, {50, 185}},       // 101 spare pixels: 50 left, 51 right
      {1280, 0, 2560, 1000, 600, 401, {1620, 299}},  // a second monitor
      {0, 0, 800, 600, 901, 700, {-50, -50}},        // wider than the work area: overhangs
      {0, 30, 100, 130, 100, 100, {0, 30}},
  };
  for (const auto& c : table) EXPECT_EQ(CenterIn(c.l, c.t, c.r, c.b, c.w, c.h), c.want) << c.w;
}

TEST(Placement, ScaleForDpi) {
  const struct {
    double v;
    int dpi, want;
  } table[] = {{80, 96, 80}, {80, 120, 100}, {80, 144, 120}, {0.4, 96, 0}, {80, 0, 80}, {80, -3, 80}, {3, 96, 3}};
  for (const auto& c : table) {
    EXPECT_EQ(ScaleForDpi(c.v, c.dpi), c.want) << c.v << "@" << c.dpi;
    headless::SetDpi(c.dpi);
    EXPECT_EQ(appkit_scale_for_dpi(c.v), c.want) << c.v << "@" << c.dpi;
  }
  headless::Reset();
}

TEST_F(Views, WindowAndControlsArePlacedOnceByTheirFrames) {
  Window w = NewWindow(400.7, 300.2, "Nimbra 设置");
  ASSERT_NE(w.hwnd, nullptr);
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.w, 400.7);
  EXPECT_EQ(w.h, 300.2);
  EXPECT_EQ(headless::Placed(w.hwnd).width, 400);
  EXPECT_EQ(headless::Placed(w.hwnd).height, 300);
  EXPECT_EQ(headless::Text(w.hwnd), "Nimbra 设置");
  EXPECT_EQ(headless::ClassName(w.hwnd), "NimbraWindow");
  EXPECT_EQ(headless::DarkTitleBar(w.hwnd), 1);
  EXPECT_FALSE(w.Visible()) << "created hidden";

  Button b = NewButton(10.9, 0.6, 80, 20.6, "Save", 1001, true);
  EXPECT_EQ(headless::Parent(b.hwnd), headless::MessageWindow()) << "made under the message-only window";
  EXPECT_FALSE(headless::IsShown(b.hwnd));
  w.AddSubview(b);
  EXPECT_EQ(b.parent, &w);
  EXPECT_EQ(headless::Parent(b.hwnd), w.hwnd);
  EXPECT_EQ(headless::Placed(b.hwnd), (headless::Frame{10, 279, 80, 20}));
  EXPECT_EQ(b.x, 10.9) << "the record keeps the frame untruncated";

  // A later change of the client height leaves the control where it was
  // until its frame is applied again.
  headless::SetClientSize(w.hwnd, 400, 500);
  EXPECT_EQ(headless::Placed(b.hwnd).top, 279);
  b.SetFrame(10.9, 0.6, 80, 20.6);
  EXPECT_EQ(headless::Placed(b.hwnd).top, 479);

  headless::SetWideConversionFails(true);
  Window untitled = NewWindow(10, 10, "title");
  headless::SetWideConversionFails(false);
  ASSERT_NE(untitled.hwnd, nullptr) << "a title that cannot be converted gives an untitled window";
  EXPECT_EQ(headless::Text(untitled.hwnd), "");
}

TEST_F(Views, AWrappedWindowTakesControlsToo) {
  appkit_hwnd native = headless::NewAppWindow(appkit_window_proc, 200, 100);
  Window w = NewHandle(native);
  EXPECT_EQ(w.hwnd, native);
  EXPECT_EQ(w.w, 0);
  EXPECT_EQ(w.h, 0);
  Label l = NewLabel(0, 0, 50, 20, "x");
  w.AddSubview(l);
  EXPECT_EQ(headless::Placed(l.hwnd), (headless::Frame{0, 80, 50, 20}));
}

TEST_F(Views, CentresOnTheMonitorUnderThePointer) {
  headless::SetMonitors({{{0, 0, 1280, 800}, {0, 0, 1280, 770}}, {{1280, 0, 2560, 1024}, {1280, 0, 2560, 1000}}});
  headless::SetPointer(2000, 500);
  Window w = NewWindow(594, 300, "t");
  w.CenterOnMouseScreen();
  appkit_rect r = headless::WindowRect(w.hwnd);
  int ow = r.right - r.left, oh = r.bottom - r.top;
  EXPECT_EQ(r.left, 1280 + (1280 - ow) / 2);
  EXPECT_EQ(r.top, (1000 - oh) / 2);
  EXPECT_EQ(ow, 594 + 2 * headless::kFrameBorder) << "size unchanged";
}

// --- Showing, closing and the foreground ------------------------------------

TEST_F(Views, ShowRemembersAnotherForegroundWindowOnly) {
  Window w = NewWindow(100, 100, "t");
  appkit_hwnd other = headless::NewForeignWindow();

  w.Show();  // nothing in front
  EXPECT_EQ(headless::PrevForeground(), nullptr);
  EXPECT_EQ(headless::Foreground(), w.hwnd);
  EXPECT_EQ(headless::Focus(), w.hwnd);
  EXPECT_TRUE(w.Visible());

  headless::SetPrevForeground(other);
  w.Show();  // already in front: the memory stays
  EXPECT_EQ(headless::PrevForeground(), other);

  Deactivate();
  EXPECT_EQ(headless::Foreground(), other);
  w.Show();
  EXPECT_EQ(headless::PrevForeground(), other);

  // A window whose creation failed records the foreground and shows nothing.
  headless::SetCreationFails(true);
  Window broken = NewWindow(100, 100, "t");
  headless::SetCreationFails(false);
  EXPECT_EQ(broken.hwnd, nullptr);
  headless::SetPrevForeground(nullptr);
  broken.Show();
  EXPECT_EQ(headless::PrevForeground(), w.hwnd);
  EXPECT_FALSE(broken.Visible());
  broken.Close();
  broken.CenterOnMouseScreen();
}

TEST_F(Views, CloseBoxHidesAndShowBringsTheSameWindowBack) {
  Window w = NewWindow(300, 200, "t");
  TextField f = NewTextField(10, 10, 100, 24, "abc", false);
  Checkbox c = NewCheckbox(10, 50, 100, 24, "opt");
  w.AddSubview(f);
  w.AddSubview(c);
  w.Show();
  ASSERT_TRUE(headless::Type(f.hwnd, "def"));
  ASSERT_TRUE(headless::Click(c.hwnd));

  ASSERT_TRUE(headless::PressCloseBox(w.hwnd));
  EXPECT_FALSE(w.Visible());
  EXPECT_FALSE(headless::IsVisible(f.hwnd));
  EXPECT_FALSE(headless::Click(c.hwnd)) << "nothing to click on a hidden window";
  EXPECT_EQ(PollEvents(), 0) << "closing raises nothing";

  w.Show();
  EXPECT_TRUE(w.Visible());
  EXPECT_TRUE(headless::IsVisible(f.hwnd));
  EXPECT_EQ(f.String(), "abcdef");
  EXPECT_TRUE(c.State());

  w.OrderOut();
  EXPECT_FALSE(w.Visible());
  w.Show();
  w.Close();
  EXPECT_FALSE(w.Visible());
}

TEST_F(Views, AddSubviewShowsEvenAHiddenControlAndSkipsOtherValues) {
  Window w = NewWindow(300, 200, "t");
  w.Show();
  Popup p = NewPopup(1, 2, 100, 24, 3001);
  p.SetHidden(true);
  w.AddSubview(p);
  EXPECT_TRUE(headless::IsVisible(p.hwnd));
  EXPECT_TRUE(p.hidden) << "the flag still reads true";
  p.SetHidden(true);
  EXPECT_FALSE(headless::IsVisible(p.hwnd));
  p.SetHidden(false);
  EXPECT_TRUE(headless::IsVisible(p.hwnd));
  EXPECT_FALSE(p.hidden);

  headless::SetCreationFails(true);
  ImageView broken = NewImageView(0, 0, 80, 80, "x");
  headless::SetCreationFails(false);
  EXPECT_EQ(broken.hwnd, nullptr);
  w.AddSubview(broken);
  EXPECT_EQ(broken.parent, nullptr);
  broken.SetHidden(true);
  EXPECT_TRUE(broken.hidden);
  broken.SetText("y");

  Window other = NewWindow(50, 50, "o");
  w.AddSubview(other);
  EXPECT_EQ(other.parent, nullptr);
  EXPECT_EQ(headless::Parent(other.hwnd), nullptr);
}

TEST_F(Views, PostedMessagesReachTheWindowsProcedure) {
  Window w = NewWindow(300, 200, "t");
  w.Show();
  headless::Post({w.hwnd, kWmClose, 0, 0});
  headless::Message m;
  while (headless::TakeMessage(&m)) headless::Dispatch(m);
  EXPECT_FALSE(w.Visible());
}

TEST_F(Views, FocusGoesToTheControl) {
  Window w = NewWindow(300, 200, "t");
  TextField f = NewTextField(0, 0, 100, 20, "", false);
  w.AddSubview(f);
  w.Show();
  w.MakeFirstResponder(f);
  EXPECT_EQ(headless::Focus(), f.hwnd);
}

// --- Commands from the controls ---------------------------------------------

TEST(Commands, WhatEachNotificationDoes) {
  const struct {
    int id, code;
    CommandAction want;
  } table[] = {
      {6100, 0, CommandAction::FlipCheckbox}, {6163, 0, CommandAction::FlipCheckbox},
      {6100, 5, CommandAction::None},  // a double click does not flip
      {6164, 0, CommandAction::Post},         {3001, 1, CommandAction::Post},
      {3002, 1, CommandAction::Post},         {3002, 5, CommandAction::None},  // typing
      {3001, 9, CommandAction::None},         {3002, 7, CommandAction::None},
      {1001, 0, CommandAction::Post},         {2003, 5, CommandAction::Post},  // any code
      {0, 0x300, CommandAction::Post},  // an edit field: posts, and id 0 raises nothing
  };
  for (const auto& c : table) EXPECT_EQ(ActionForCommand(c.id, c.code), c.want) << c.id << "/" << c.code;
}

TEST_F(Views, ClicksRaiseTheButtonsBitAndFlipCheckBoxesSilently) {
  Window w = NewWindow(300, 200, "t");
  Button save = NewButton(0, 0, 80, 24, "Save", 1001, true);
  Button copy = NewButton(0, 30, 80, 24, "Copy", 2003, false);
  Checkbox c = NewCheckbox(0, 60, 120, 24, "Clipboard");
  w.AddSubview(save);
  w.AddSubview(copy);
  w.AddSubview(c);
  w.Show();

  EXPECT_TRUE(headless::Click(save.hwnd));
  EXPECT_TRUE(headless::Click(copy.hwnd));
  EXPECT_TRUE(headless::Click(copy.hwnd));
  EXPECT_EQ(PollEvents(), EventSettingsSave | EventBubbleCopy);

  EXPECT_FALSE(c.State()) << "no record: off";
  for (bool want : {true, false, true}) {
    EXPECT_TRUE(headless::Click(c.hwnd));
    EXPECT_EQ(c.State(), want);
  }
  headless::Notify(c.hwnd, kBnDoubleClicked);
  EXPECT_TRUE(c.State()) << "a double-click notification does not flip";
  headless::Notify(copy.hwnd, kBnDoubleClicked);
  EXPECT_EQ(PollEvents(), EventBubbleCopy) << "any code of an event id raises its bit, a check box nothing";

  c.SetState(false);
  EXPECT_FALSE(c.State());
  save.SetState(true);
  EXPECT_EQ(PollEvents(), 0);
}

TEST_F(Views, CheckBoxIdsCountUpTo6163ThenRepeat6100) {
  std::vector<int> ids;
  for (int i = 0; i < 66; ++i) {
    if (i == 1) headless::SetCreationFails(true);  // a failed creation takes its number too
    Checkbox c = NewCheckbox(0, 0, 10, 10, "c");
    headless::SetCreationFails(false);
    ids.push_back(c.hwnd ? headless::ControlId(c.hwnd) : -1);
  }
  EXPECT_EQ(ids[0], 6100);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], 6102);
  EXPECT_EQ(ids[63], 6163);
  EXPECT_EQ(ids[64], 6100);
  EXPECT_EQ(ids[65], 6100);
  EXPECT_EQ(CheckboxIdFromCounter(6164), 6100);
  EXPECT_EQ(CheckboxIdFromCounter(100000), 6100);
}

TEST_F(Views, AUsersListChoiceReachesTheWindowThatAdoptedTheList) {
  Window w = NewWindow(300, 200, "t");
  Popup provider = NewPopup(0, 0, 150, 24, 3002);
  Popup model = NewPopup(0, 30, 150, 24, 3001);
  for (const char* s : {"OpenAI", "DeepSeek", "Ollama"}) provider.AddItem(s);
  for (const char* s : {"gpt-4o", "gpt-4o-mini"}) model.AddItem(s);
  w.AddSubview(provider);
  w.AddSubview(model);
  w.Show();
  // Lists keep notifying the window they were created under.
  ASSERT_EQ(headless::NotifyTarget(provider.hwnd), headless::MessageWindow());

  // Changes made from code raise nothing.
  provider.SelectIndex(1);
  provider.SetString("oll");
  model.SetString("gpt-4o-mini");
  model.RemoveAllItems();
  model.AddItem("gpt-4o");
  EXPECT_EQ(PollEvents(), 0);

  EXPECT_TRUE(headless::ChooseItem(provider.hwnd, 0));
  EXPECT_EQ(PollEvents(), EventSettingsProvider);
  EXPECT_EQ(provider.String(), "OpenAI");
  EXPECT_TRUE(headless::ChooseItem(model.hwnd, 0));
  EXPECT_EQ(PollEvents(), EventSettingsModel);
  EXPECT_TRUE(headless::ChooseItem(model.hwnd, 0));
  EXPECT_EQ(PollEvents(), 0) << "the same item again changes no selection";
  EXPECT_TRUE(headless::Type(model.hwnd, "-x"));
  EXPECT_EQ(PollEvents(), 0) << "typing into the editable list posts nothing";
  EXPECT_EQ(model.String(), "gpt-4o-x");
}

// --- Fonts, styles ----------------------------------------------------------

TEST(Fonts, CacheIndexAndHeight) {
  const struct {
    double size;
    int want;
  } sizes[] = {{12.5, 13}, {12.49, 12}, {63.49, 63}, {63.5, -1}, {-1.5, -1}, {0, 0}, {-1, 0}, {-0.6, 0}, {-1.6, -1}, {13, 13}};
  for (const auto& c : sizes) EXPECT_EQ(FontCacheIndex(c.size), c.want) << c.size;
  const struct {
    int points, dpi, want;
  } heights[] = {{13, 96, -17}, {13, 144, -26}, {13, 120, -22}, {12, 0, -16}, {9, 96, -12}, {1, 96, -1}};
  for (const auto& c : heights) EXPECT_EQ(FontHeight(c.points, c.dpi), c.want) << c.points << "@" << c.dpi;
}

TEST_F(Views, SetFontSizeUsesTheNearestCachedSize) {
  Button b = NewButton(0, 0, 10, 10, "b", 2003, false);
  EXPECT_EQ(headless::FontPoints(b.hwnd), 13) << "the default font";
  const struct {
    double size;
    int want;
  } table[] = {{12.5, 13}, {12.49, 12}, {63.49, 63}, {63.5, 63}, {-1.5, 63}, {0, 13}, {9, 9}, {-1, 13}};
  for (const auto& c : table) {
    b.SetFontSize(c.size);
    EXPECT_EQ(headless::FontPoints(b.hwnd), c.want) << c.size;
  }
  b.SetFontSize(12.4);
  std::uintptr_t first = headless::FontId(b.hwnd);
  int made = headless::FontsCreated();
  Button other = NewButton(0, 0, 10, 10, "b", 2005, false);
  other.SetFontSize(11.6);
  EXPECT_EQ(headless::FontId(other.hwnd), first) << "the cached font is reused";
  EXPECT_EQ(headless::FontsCreated(), made);
  b.SetFontSize(0);
  EXPECT_NE(headless::FontId(b.hwnd), first);
  EXPECT_EQ(headless::FontPoints(b.hwnd), 13);
}

TEST(Styles, ControlKindsAndStyleMethods) {
  EXPECT_EQ(ButtonStyle(), kWsChild | kWsTabStop | kBsOwnerDraw);
  EXPECT_EQ(LabelStyle(), kWsChild | kSsRight | kSsCenterImage);
  EXPECT_EQ(TextFieldStyle(false), kWsChild | kWsTabStop | kEsAutoHScroll);
  EXPECT_EQ(TextFieldStyle(true), kWsChild | kWsTabStop | kEsAutoHScroll | kEsPassword);
  EXPECT_EQ(PopupStyle(3002), kWsChild | kWsVScroll | kWsTabStop | kCbsDropDownList);
  EXPECT_EQ(PopupStyle(3001), kWsChild | kWsVScroll | kWsTabStop | kCbsDropDown);

  for (int style : {0, 1, 14, 16, -15, 1 << 20}) EXPECT_EQ(BezelStyleBits(ButtonStyle(), style), ButtonStyle()) << style;
  EXPECT_EQ(BezelStyleBits(ButtonStyle(), 15), ButtonStyle() | kBsPushLike);
  EXPECT_EQ(BezelStyleBits(kWsChild | 0x0003, 15), kWsChild | kBsPushLike | kBsOwnerDraw);

  const struct {
    int a;
    std::uint32_t low;
  } align[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}, {3, 0}};
  for (const auto& c : align) {
    std::uint32_t s = AlignmentBits(LabelStyle(), c.a);
    EXPECT_EQ(s & 3u, c.low) << c.a;
    EXPECT_EQ(s & ~3u, LabelStyle() & ~3u) << "the vertical centring stays";
  }

  EXPECT_TRUE(PopupIsEditable(PopupEditableBits(PopupStyle(3002), true)));
  EXPECT_FALSE(PopupIsEditable(PopupEditableBits(PopupStyle(3001), false)));
  EXPECT_EQ(PopupEditableBits(PopupStyle(3001), false), PopupStyle(3002));
}

TEST_F(Views, ControlsAreMadeInTheirNativeForms) {
  Button b = NewButton(5, 6, 80.9, 24.9, "a&b", 6005, false);
  Label l = NewLabel(0, 0, 50, 20, "label");
  TextField t = NewTextField(0, 0, 100, 20, "secret", true);
  Popup p = NewPopup(0, 0, 150, 24.5, 3001);
  const struct {
    appkit_hwnd h;
    const char* cls;
    std::uint32_t style;
    int id, width, height;
    const char* text;
  } table[] = {
      {b.hwnd, "BUTTON", ButtonStyle(), 6005, 80, 24, "a&b"},
      {l.hwnd, "STATIC", LabelStyle(), 0, 50, 20, "label"},
      {t.hwnd, "EDIT", TextFieldStyle(true), 0, 100, 20, "secret"},
      {p.hwnd, "COMBOBOX", PopupStyle(3001), 3001, 150, 147, ""},
  };
  for (const auto& c : table) {
    EXPECT_EQ(headless::ClassName(c.h), c.cls);
    EXPECT_EQ(headless::Style(c.h), c.style) << c.cls << ": hidden, no other bits";
    EXPECT_EQ(headless::ControlId(c.h), c.id) << c.cls;
    EXPECT_EQ(headless::Placed(c.h), (headless::Frame{0, 0, c.width, c.height})) << c.cls;
    EXPECT_EQ(headless::Text(c.h), c.text) << c.cls;
    EXPECT_EQ(headless::FontPoints(c.h), 13) << c.cls;
  }
  EXPECT_EQ(headless::Theme(p.hwnd), "DarkMode_Explorer");

  b.SetBezelStyle(14);
  EXPECT_EQ(headless::Style(b.hwnd), ButtonStyle());
  b.SetBezelStyle(15);
  EXPECT_EQ(headless::Style(b.hwnd), ButtonStyle() | kBsPushLike);
  l.SetAlignment(1);
  EXPECT_EQ(headless::Style(l.hwnd) & 3u, 1u);
  l.SetAlignment(-1);
  EXPECT_EQ(headless::Style(l.hwnd) & 3u, 0u);
  l.SetString("新");
  EXPECT_EQ(headless::Text(l.hwnd), "新");
  b.SetTitle("Copy");
  EXPECT_EQ(headless::Text(b.hwnd), "Copy");

  headless::SetWideConversionFails(true);
  b.SetTitle("x");
  l.SetString("x");
  p.AddItem("x");
  Button blank = NewButton(0, 0, 10, 10, "title", 1002, false);
  headless::SetWideConversionFails(false);
  EXPECT_EQ(headless::Text(b.hwnd), "Copy") << "a failed conversion changes nothing";
  EXPECT_EQ(headless::Text(l.hwnd), "新");
  EXPECT_TRUE(headless::Items(p.hwnd).empty());
  EXPECT_EQ(headless::Text(blank.hwnd), "") << "a constructor then uses an empty text";
}

TEST_F(Views, FailedControlsAnswerEmpty) {
  headless::SetCreationFails(true);
  TextField t = NewTextField(0, 0, 10, 10, "x", false);
  Popup p = NewPopup(0, 0, 10, 10, 3001);
  Checkbox c = NewCheckbox(0, 0, 10, 10, "x");
  headless::SetCreationFails(false);
  EXPECT_EQ(t.String(), "");
  EXPECT_EQ(p.String(), "");
  EXPECT_EQ(p.Index(), -1);
  EXPECT_FALSE(c.State());
  c.SetState(true);
  EXPECT_FALSE(c.State());
  t.SetString("y");
  t.SetEditable(false);
  p.AddItem("y");
  p.SelectIndex(0);
  EXPECT_EQ(p.String(), "");
}

// --- Reading and setting texts ----------------------------------------------

TEST(FieldText, CutAtTheLastWholeCharacter) {
  const struct {
    std::string text;
    std::size_t max, want;
  } table[] = {
      {"abc", 8191, 3},
      {std::string(9000, 'a'), 8191, 8191},
      {std::string(5, 'a') + "\xE4\xB8\xAD", 7, 5},      // a 3-byte character split after 2 bytes
      {std::string(5, 'a') + "\xE4\xB8\xAD", 8, 8},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, 4},         // 4-byte characters
      {"\xC3\xA9\xC3\xA9", 3, 2},
  };
  for (const auto& c : table) EXPECT_EQ(Utf8FitLength(c.text, c.max), c.want) << c.text.size() << "/" << c.max;
}

TEST_F(Views, LongFieldTextsReadBackCutNotEmpty) {
  std::string han;
  for (int i = 0; i < 3000; ++i) han += "中";  // 9000 bytes
  std::string emoji_tail = std::string(8190, 'a') + "\xF0\x9F\x98\x80";  // the pair straddles the 8191-unit read
  const struct {
    std::string text;
    std::string want;
  } table[] = {
      {std::string(9000, 'x'), std::string(8191, 'x')},
      {han, han.substr(0, 2730 * 3)},
      {emoji_tail, std::string(8190, 'a')},
      {"", ""},
      {"Tab\tand \xE2\x80\x94 dash", "Tab\tand \xE2\x80\x94 dash"},
  };
  Popup p = NewPopup(0, 0, 10, 10, 3001);  // editable: reads its edit text
  TextField t = NewTextField(0, 0, 10, 10, "", false);
  for (const auto& c : table) {
    t.SetString(c.text);
    EXPECT_EQ(t.String(), c.want) << c.text.size();
    p.SetString(c.text);
    EXPECT_EQ(p.String(), c.want) << c.text.size();
  }
  Popup fixed = NewPopup(0, 0, 10, 10, 3002);
  fixed.AddItem(han);
  fixed.SelectIndex(0);
  EXPECT_EQ(fixed.String(), han.substr(0, 2730 * 3)) << "a long item too";
}

TEST_F(Views, ListSelectionFromCode) {
  Popup p = NewPopup(0, 0, 150, 24, 3002);
  for (const char* s : {"DeepSeek", "OpenAI", "Open Router", "ollama"}) p.AddItem(s);
  EXPECT_EQ(p.Index(), -1);
  EXPECT_EQ(p.String(), "");
  const struct {
    const char* set;
    int want_index;
    const char* want;
  } table[] = {
      {"openai", 1, "OpenAI"},      // another letter case
      {"OPEN", 1, "OpenAI"},        // two items begin so: the one nearer the top
      {"xyz", 1, "OpenAI"},         // no match: unchanged
      {"Ol", 3, "ollama"},
      {"deep", 0, "DeepSeek"},
  };
  for (const auto& c : table) {
    p.SetString(c.set);
    EXPECT_EQ(p.Index(), c.want_index) << c.set;
    EXPECT_EQ(p.String(), c.want) << c.set;
  }
  for (int i : {-1, 4, 100}) {
    p.SelectIndex(2);
    p.SelectIndex(i);
    EXPECT_EQ(p.Index(), -1) << i;
    EXPECT_EQ(p.String(), "") << i;
  }
  p.SetEditable(true);
  p.SetString("not an item");
  EXPECT_EQ(p.String(), "not an item");
  EXPECT_EQ(p.Index(), -1) << "no item selected by this";
  p.SetEditable(false);
  p.SelectIndex(3);
  EXPECT_EQ(p.String(), "ollama");
  p.RemoveAllItems();
  EXPECT_EQ(p.Index(), -1);
  EXPECT_TRUE(headless::Items(p.hwnd).empty());
  EXPECT_EQ(PollEvents(), 0);
}

TEST_F(Views, ReadOnlyFieldsTakeNoTyping) {
  Window w = NewWindow(300, 200, "t");
  TextField t = NewTextField(0, 0, 100, 20, "key", true);
  w.AddSubview(t);
  w.Show();
  t.SetEditable(false);
  EXPECT_TRUE(headless::ReadOnly(t.hwnd));
  EXPECT_FALSE(headless::Type(t.hwnd, "x"));
  t.SetEditable(true);
  EXPECT_TRUE(headless::Type(t.hwnd, "-2"));
  EXPECT_EQ(t.String(), "key-2");
  EXPECT_EQ(PollEvents(), 0);
}

// --- Painting ---------------------------------------------------------------

TEST(Painting, LooksAndColours) {
  const std::uint32_t kHot = kOdsHotLight, kPressed = kOdsSelected;
  const struct {
    int id;
    bool on;
    std::uint32_t state;
    ButtonColours want;
  } table[] = {
      {1001, false, 0, {kColourWhite, kColourAccent, kColourAccent}},
      {1001, false, kHot, {kColourWhite, kColourAccentHover, kColourAccentHover}},
      {1001, false, kHot | kPressed, {kColourWhite, kColourAccentHover, kColourAccent}},
      {1001, false, kPressed, {kColourWhite, kColourAccent, kColourAccent}},
      {2001, true, 0, {kColourWhite, kColourAccent, kColourAccent}},
      {5001, false, 0, {kColourText, kColourWindow, kColourWindow}},
      {5001, false, kHot, {kColourText, kColourBorder, kColourHoverFace}},
      {5001, false, kHot | kPressed, {kColourText, kColourBorder, kColourFace}},
      {5003, false, kPressed, {kColourText, kColourWindow, kColourWindow}},
      {5004, false, 0, {kColourText, kColourWindow, kColourWindow}},  // the close button is in the tab range
      {5001, true, 0, {kColourWhite, kColourAccent, kColourAccent}},
      {5002, true, kHot, {kColourWhite, kColourAccentHover, kColourAccentHover}},
      {6005, true, 0, {kColourText, kColourBorder, kColourFace}},
      {6006, false, 0, {kColourText, kColourBorder, kColourFace}},
      {1002, true, kHot, {kColourText, kColourBorder, kColourHoverFace}},
      {1002, false, kHot | kPressed | 0x0010, {kColourText, kColourBorder, kColourFace}},
      {6164, false, 0, {kColourText, kColourBorder, kColourFace}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(ColoursFor(LookFor(c.id, c.on), c.state), c.want) << c.id << " on=" << c.on << " state=" << c.state;
  }
}

TEST(Painting, SizesFollowTheDpi) {
  const struct {
    int dpi, corner, edge;
  } table[] = {{96, 12, 16}, {120, 16, 20}, {144, 18, 24}, {0, 12, 16}, {-96, 12, 16}, {192, 24, 32}};
  for (const auto& c : table) {
    EXPECT_EQ(CornerDiameter(c.dpi), c.corner) << c.dpi;
    EXPECT_EQ(BoxEdge(c.dpi), c.edge) << c.dpi;
  }
  EXPECT_EQ(CheckboxBox(0, 0, 24, 16), (BoxRect{0, 4, 16, 20}));
  EXPECT_EQ(CheckboxBox(3, 10, 20, 16), (BoxRect{3, 7, 19, 23})) << "a short item puts the box above by half";
  EXPECT_EQ(CheckboxBox(0, 0, 9, 16), (BoxRect{0, -3, 16, 13})) << "-7 / 2 truncates toward zero";
}

TEST_F(Views, ButtonsArePaintedThroughTheirWindow) {
  Window w = NewWindow(300, 200, "t");
  Button save = NewButton(0, 0, 80, 24, "Save & close", 1001, false);
  Button tab = NewButton(0, 30, 80, 24, "Correct", 5001, false);
  std::string long_title(300, 'w');
  Button other = NewButton(0, 60, 80, 24, long_title, 1002, false);
  for (Button* b : {&save, &tab, &other}) w.AddSubview(*b);
  other.SetFontSize(10);

  for (int dpi : {96, 144}) {
    headless::SetDpi(dpi);
    headless::Painting p = headless::PaintControl(save.hwnd, kOdsHotLight);
    ASSERT_EQ(p.shapes.size(), 2u);
    EXPECT_EQ(p.shapes[0].kind, headless::Shape::RoundRect);
    EXPECT_EQ(p.shapes[0].rect.right, 80);
    EXPECT_EQ(p.shapes[0].fill, kColourAccentHover);
    EXPECT_EQ(p.shapes[0].corner, CornerDiameter(dpi));
    EXPECT_EQ(p.shapes[1].kind, headless::Shape::Text);
    EXPECT_EQ(p.shapes[1].text, u"Save & close") << "the ampersand shows as itself";
    EXPECT_EQ(p.shapes[1].format, kButtonTextFormat);
    EXPECT_EQ(p.shapes[1].text_colour, kColourWhite);
    EXPECT_TRUE(p.shapes[1].transparent);
    EXPECT_EQ(p.objects_left, 0);
  }
  headless::SetDpi(96);

  EXPECT_EQ(headless::PaintControl(tab.hwnd, 0).shapes[0].fill, kColourWindow);
  tab.SetState(true);
  headless::Painting on = headless::PaintControl(tab.hwnd, 0);
  EXPECT_EQ(on.shapes[0].fill, kColourAccent);
  EXPECT_EQ(on.shapes[1].text_colour, kColourWhite);

  headless::Painting p = headless::PaintControl(other.hwnd, 0);
  EXPECT_EQ(p.shapes[1].text.size(), 255u) << "a long title is cut to 255 units";
  EXPECT_EQ(p.shapes[1].font, headless::FontId(other.hwnd)) << "the control's own font";

  appkit_rect r{0, 0, 10, 10};
  EXPECT_TRUE(headless::DrawItemDirect(save.hwnd, 1001, 0, false, &r).shapes.empty());
  EXPECT_TRUE(headless::DrawItemDirect(save.hwnd, 1001, 0, true, nullptr).shapes.empty());
  EXPECT_TRUE(headless::DrawItemDirect(nullptr, 1001, 0, true, &r).shapes.empty());
  EXPECT_EQ(headless::DrawItemDirect(save.hwnd, 6163, 0, true, &r).shapes[0].kind, headless::Shape::FillRect)
      << "id 6163 is painted as a check box";
  EXPECT_EQ(headless::DrawItemDirect(save.hwnd, 6164, 0, true, &r).shapes[0].kind, headless::Shape::RoundRect);
}

TEST_F(Views, CheckBoxesArePaintedByState) {
  Window w = NewWindow(300, 200, "t");
  Checkbox c = NewCheckbox(0, 0, 150, 24, "Watch the clipboard");
  w.AddSubview(c);
  headless::Painting off = headless::PaintControl(c.hwnd, kOdsHotLight | kOdsSelected);
  ASSERT_EQ(off.shapes.size(), 3u);
  EXPECT_EQ(off.shapes[0].kind, headless::Shape::FillRect);
  EXPECT_EQ(off.shapes[0].fill, kColourWindow);
  EXPECT_EQ(off.shapes[1].fill, kColourFace);
  EXPECT_EQ(off.shapes[1].pen, kColourBoxHoverBorder);
  EXPECT_EQ(off.shapes[1].corner, 6);
  EXPECT_EQ(off.shapes[1].rect.top, 4);
  EXPECT_EQ(off.shapes[2].rect.left, 16 + 6);
  EXPECT_EQ(off.shapes[2].format, kCheckboxTextFormat);
  EXPECT_EQ(off.shapes[2].text_colour, kColourText);
  EXPECT_EQ(headless::PaintControl(c.hwnd, 0).shapes[1].pen, kColourBorder);

  c.SetState(true);
  headless::SetDpi(144);
  headless::Painting on = headless::PaintControl(c.hwnd, 0);
  ASSERT_EQ(on.shapes.size(), 4u);
  EXPECT_EQ(on.shapes[1].fill, kColourAccent);
  EXPECT_EQ(on.shapes[1].pen, kColourAccent);
  EXPECT_EQ(on.shapes[1].rect.right - on.shapes[1].rect.left, 24);
  EXPECT_EQ(on.shapes[2].kind, headless::Shape::Polyline);
  EXPECT_EQ(on.shapes[2].pen_width, 2);
  EXPECT_EQ(on.shapes[2].pen, kColourWhite);
  // Fixed pixel offsets from the box's corner, whatever the box's size.
  EXPECT_EQ(on.shapes[2].points, (std::vector<std::pair<int, int>>{{3, 8}, {7, 12}, {13, 4}}));
  EXPECT_EQ(on.objects_left, 0);
}

TEST_F(Views, ColourAnswersReachTheAdoptingWindow) {
  Window w = NewWindow(300, 200, "t");
  Label l = NewLabel(0, 0, 50, 20, "l");
  TextField t = NewTextField(0, 30, 50, 20, "t", false);
  Popup p = NewPopup(0, 60, 50, 20, 3001);
  w.AddSubview(l);
  w.AddSubview(t);
  w.AddSubview(p);
  const struct {
    appkit_hwnd h;
    std::uint32_t brush;
    bool transparent;
  } table[] = {{l.hwnd, kColourWindow, true}, {t.hwnd, kColourFace, false}, {p.hwnd, kColourFace, false}};
  for (const auto& c : table) {
    headless::ColourAnswer a = headless::ColourRequest(c.h);
    EXPECT_TRUE(a.answered) << headless::ClassName(c.h);
    EXPECT_EQ(a.brush, c.brush) << headless::ClassName(c.h);
    EXPECT_EQ(a.text, kColourText) << headless::ClassName(c.h);
    EXPECT_EQ(a.transparent, c.transparent) << headless::ClassName(c.h);
    if (!c.transparent) {
      EXPECT_EQ(a.background, kColourFace);
    }
  }
}

// --- The QR view ------------------------------------------------------------

// The first dark pixel's column in the row through a square of all-dark
// modules, and the last one's.
std::pair<int, int> DarkSpan(const std::vector<std::uint8_t>& px, int size, int row) {
  int first = -1, last = -1;
  for (int x = 0; x < size; ++x) {
    if (px[(static_cast<std::size_t>(row) * size + x) * 4] == 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST(Qr, ScaleAndOffset) {
  const struct {
    int n, size, first, last;
  } table[] = {
      {29, 80, 11, 68},    // scale 2, offset 11; 12 free on the right
      {29, 81, 11, 68},
      {29, 200, 13, 186},  // scale 6, offset 13
      {29, 29, 0, 28},     // scale 1, offset 0
      {29, 57, 14, 42},    // n..2n-1: scale 1, centred
      {29, 20, 0, 19},     // smaller than the matrix: cut, nothing written outside
      {37, 8, 0, 7},
  };
  for (const auto& c : table) {
    std::vector<std::uint8_t> all_dark(static_cast<std::size_t>(c.n) * c.n, 1);
    auto px = RenderModules(all_dark, c.n, c.size);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(c.size) * c.size * 4);
    auto span = DarkSpan(px, c.size, c.size / 2);
    EXPECT_EQ(span.first, c.first) << c.n << " in " << c.size;
    EXPECT_EQ(span.second, c.last) << c.n << " in " << c.size;
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 0xFF) << "alpha stays opaque";
  }
}

TEST_F(Views, QrPixelsDrawTheEncodersMatrix) {
  const std::string text = "https://nimbra.example/portal?x=1";
  auto matrix = qr::Encode(text);
  ASSERT_TRUE(matrix);
  for (int size : {80, 200}) {
    auto px = qrPixels(text, size);
    ASSERT_TRUE(px) << size;
    int scale = size / matrix->size, off = (size - matrix->size * scale) / 2;
    for (int r = 0; r < matrix->size; ++r) {
      for (int c = 0; c < matrix->size; ++c) {
        // The centre pixel of each module.
        std::size_t i = (static_cast<std::size_t>(off + r * scale + scale / 2) * size + off + c * scale + scale / 2) * 4;
        std::uint8_t want = matrix->dark(r, c) ? 0x00 : 0xFF;
        ASSERT_EQ((*px)[i], want) << r << "," << c;
        ASSERT_EQ((*px)[i + 1], want);
        ASSERT_EQ((*px)[i + 2], want);
      }
    }
  }
  EXPECT_FALSE(qrPixels("", 80));
  EXPECT_FALSE(qrPixels(text, 0));
  EXPECT_FALSE(qrPixels(text, -5));
  EXPECT_FALSE(qrPixels(std::string(3000, '\x7f'), 80)) << "too long for any version";
}

TEST_F(Views, QrPixelSize) {
  const struct {
    double w;
    int dpi, want;
  } table[] = {{3, 96, 8}, {80, 96, 80}, {80, 120, 100}, {200, 144, 300}, {7.4, 96, 8}, {8.6, 96, 9}};
  for (const auto& c : table) {
    headless::SetDpi(c.dpi);
    EXPECT_EQ(qrPixelSize(c.w), c.want) << c.w << "@" << c.dpi;
  }
}

TEST_F(Views, ImageViewKeepsAndStretchesItsBitmap) {
  Window w = NewWindow(300, 300, "QR");
  headless::SetDpi(120);
  ImageView v = NewImageView(10, 10, 80, 40, "https://nimbra.example");
  ASSERT_NE(v.hwnd, nullptr);
  EXPECT_EQ(headless::ClassName(v.hwnd), "NimbraImage");
  EXPECT_FALSE(headless::IsShown(v.hwnd));
  auto img = headless::ImageOf(v.hwnd);
  ASSERT_TRUE(img && img->pixels);
  EXPECT_EQ(img->width, 100) << "80 wide at 120 DPI, the height plays no part";
  EXPECT_EQ(img->height, 100);
  EXPECT_EQ(*img->pixels, *qrPixels("https://nimbra.example", 100));
  w.AddSubview(v);
  EXPECT_TRUE(headless::IsShown(v.hwnd));
  EXPECT_EQ(headless::Placed(v.hwnd), (headless::Frame{10, 250, 80, 40}));

  // Squeezed: 100 x 100 pixels over 80 x 40, rows and columns dropped.
  auto screen = headless::PaintImageView(v.hwnd);
  ASSERT_EQ(screen.size(), 80u * 40u);
  const auto& src = *img->pixels;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) {
      std::size_t i = (static_cast<std::size_t>(y * 100 / 40) * 100 + x * 100 / 80) * 4;
      std::uint32_t want = src[i] == 0 ? 0x000000u : 0xFFFFFFu;
      ASSERT_EQ(screen[static_cast<std::size_t>(y) * 80 + x], want) << x << "," << y;
    }
  }

  v.SetText("");
  img = headless::ImageOf(v.hwnd);
  ASSERT_TRUE(img);
  EXPECT_FALSE(img->pixels) << "an empty text clears the picture";
  for (std::uint32_t p : headless::PaintImageView(v.hwnd)) ASSERT_EQ(p, kColourWindow);

  v.SetText("again");
  EXPECT_TRUE(headless::ImageOf(v.hwnd)->pixels);
  v.SetHidden(true);
  EXPECT_FALSE(headless::IsShown(v.hwnd));
  headless::DestroyWindow(v.hwnd);  // frees the record with the control

  ImageView blank = NewImageView(0, 0, 80, 80, "");
  ASSERT_NE(blank.hwnd, nullptr);
  for (std::uint32_t p : headless::PaintImageView(blank.hwnd)) ASSERT_EQ(p, kColourWindow);
}

// --- Private clipboard copies -----------------------------------------------

TEST_F(Views, ClipboardCopiesMarkedPrivateAreNotRead) {
  const struct {
    const char* format;
    const char* want;
  } table[] = {
      {"ExcludeClipboardContentFromMonitorProcessing", ""},
      {"Clipboard Viewer Ignore", ""},
      {"CanIncludeInClipboardHistory", "hunter2"},
      {"HTML Format", "hunter2"},
  };
  for (const auto& c : table) {
    int before = ClipboardChangeCount();
    headless::SetClipboardTextWithFormat("hunter2", c.format);
    EXPECT_NE(ClipboardChangeCount(), before) << c.format << ": the change still counts";
    EXPECT_EQ(ClipboardString(), c.want) << c.format;
  }
  headless::SetClipboardText("plain");
  EXPECT_EQ(ClipboardString(), "plain") << "the next copy without the marker is read";
}

}  // namespace
}  // namespace appkit
