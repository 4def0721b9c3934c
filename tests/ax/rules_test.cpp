// The platform-free rules shared by the Win32 layer and the headless one.
#include "ax/rules.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ax/trace.h"

namespace {

using ax::rules::FindTarget;

// A chain of elements: index 0 is the focused one, each next one its parent.
// Counts references so that the search is seen to give back all but one.
class ChainTree : public ax::rules::TargetTree {
 public:
  struct Elem {
    std::int32_t type = 50000;  // a button
    bool value = false;         // value pattern
    bool readable = true;       // control type query answers S_OK
  };
  ChainTree(std::vector<Elem> chain, bool walker, bool browser)
      : chain_(std::move(chain)), walker_(walker), browser_(browser) {}

  ax_element* Ref(std::size_t i) {
    ++refs_[i];
    return reinterpret_cast<ax_element*>(static_cast<std::uintptr_t>(i + 1));
  }
  static std::size_t Index(ax_element* e) { return reinterpret_cast<std::uintptr_t>(e) - 1; }
  int Refs() const {
    int n = 0;
    for (auto& [i, r] : refs_) n += r;
    return n;
  }
  int TypeQueries() const { return type_queries_; }

  bool ControlType(ax_element* e, std::int32_t* type) override {
    ++type_queries_;
    const Elem& el = chain_.at(Index(e));
    if (!el.readable) return false;
    *type = el.type;
    return true;
  }
  bool HasValuePattern(ax_element* e) override { return chain_.at(Index(e)).value; }
  bool HasWalker() override { return walker_; }
  ax_element* Parent(ax_element* e) override {
    std::size_t i = Index(e) + 1;
    return i < chain_.size() ? Ref(i) : nullptr;
  }
  void AddRef(ax_element* e) override { ++refs_[Index(e)]; }
  void Release(ax_element* e) override {
    int& r = refs_[Index(e)];
    ASSERT_GT(r, 0) << "released more often than referenced";
    --r;
  }
  std::int32_t ForegroundIsBrowser() override { return browser_ ? 1 : 0; }

 private:
  std::vector<Elem> chain_;
  bool walker_, browser_;
  std::map<std::size_t, int> refs_;
  int type_queries_ = 0;
};

constexpr std::int32_t kEdit = AX_CONTROL_EDIT, kDoc = AX_CONTROL_DOCUMENT;

// A chain of n buttons with the given elements replaced.
std::vector<ChainTree::Elem> Chain(std::size_t n, std::map<std::size_t, ChainTree::Elem> at) {
  std::vector<ChainTree::Elem> c(n);
  for (auto& [i, e] : at) c[i] = e;
  return c;
}

TEST(TargetSearch, FindsTheFirstEditOrValueDocumentElseTheFirstPlainDocument) {
  struct Case {
    const char* name;
    std::vector<ChainTree::Elem> chain;
    bool walker, browser;
    int want;  // index of the element returned; -1 none
    std::int32_t want_web;
  };
  const Case cases[] = {
      {"edit at the focus", Chain(3, {{0, {kEdit}}}), true, false, 0, 0},
      {"edit at the 15th ancestor", Chain(20, {{15, {kEdit}}}), true, false, 15, 0},
      {"edit at the 16th ancestor", Chain(20, {{16, {kEdit}}}), true, false, -1, 0},
      {"document with value pattern", Chain(5, {{2, {kDoc, true}}}), true, false, 2, 0},
      {"edit above a plain document", Chain(6, {{1, {kDoc}}, {4, {kEdit}}}), true, true, 4, 0},
      {"first plain document in a browser", Chain(6, {{1, {kDoc}}, {3, {kDoc}}}), true, true, 1, 1},
      {"plain document elsewhere", Chain(6, {{1, {kDoc}}}), true, false, 1, 0},
      {"unreadable type does not count", Chain(4, {{0, {kEdit, false, false}}, {2, {kEdit}}}), true,
       false, 2, 0},
      {"no walker: the focus alone", Chain(4, {{1, {kEdit}}}), false, false, -1, 0},
      {"no walker, focused document", Chain(4, {{0, {kDoc}}}), false, true, 0, 1},
      {"nothing at all", Chain(3, {}), true, false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainTree tree(c.chain, c.walker, c.browser);
    ax_element* start = tree.Ref(0);
    std::int32_t web = 77;
    ax_element* got = FindTarget(tree, start, &web);
    if (c.want < 0) {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(web, 77) << "is_web is written only with a result";
      EXPECT_EQ(tree.Refs(), 1);  // the caller's start
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(ChainTree::Index(got), static_cast<std::size_t>(c.want));
      EXPECT_EQ(web, c.want_web);
      tree.Release(got);
      EXPECT_EQ(tree.Refs(), 1);
    }
    EXPECT_LE(tree.TypeQueries(), ax::rules::kSearchBudget);
  }
}

TEST(BrowserList, MatchesTheBaseNameWithoutCase) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", true},
      {u"C:\\Program Files\\Mozilla Firefox\\FIREFOX.EXE", true},
      {u"msedge.exe", true},
      {u"D:\\x\\Tor.exe", true},
      {u"C:\\apps\\arc.exe", true},
      {u"C:\\Program Files\\Thunderbird\\thunderbird.exe", false},
      {u"C:\\chrome.exe\\notepad.exe", false},
      {u"C:\\tools\\mychrome.exe", false},
      {u"chrome", false},
      {u"", false},
  };
  for (auto& [path, want] : cases) {
    EXPECT_EQ(ax::rules::IsBrowserImage(path), want) << std::string(path.begin(), path.end());
  }
}

TEST(TickLimits, UnsignedArithmeticSurvivesTheWrap) {
  // The platform trace limit: more than 10000 ms since the stored tick (0 at start).
  ax::rules::TickGate gate;
  EXPECT_FALSE(gate.Allow(10000));
  EXPECT_TRUE(gate.Allow(10001));
  EXPECT_FALSE(gate.Allow(20001));
  EXPECT_TRUE(gate.Allow(20002));
  ax::rules::TickGate wrapped;
  EXPECT_TRUE(wrapped.Allow(0xFFFFF000u));
  EXPECT_FALSE(wrapped.Allow(0x00000100u));  // 4352 ms later, across the wrap
  EXPECT_TRUE(wrapped.Allow(0x00002000u));   // 12288 ms later

  // Re-creation: more than 4999 ms since the last one.
  EXPECT_FALSE(ax::rules::RecreationDue(4999, 0));
  EXPECT_TRUE(ax::rules::RecreationDue(5000, 0));
  EXPECT_FALSE(ax::rules::RecreationDue(100, 0xFFFFF000u));
  EXPECT_TRUE(ax::rules::RecreationDue(0x2000, 0xFFFFF000u));
}

TEST(ReadingTraceGate, AtLeastTenSecondsBetweenLines) {
  using namespace std::chrono_literals;
  ax::trace::Gate gate;
  ax::trace::Clock::time_point t0{};  // the first line is written even at the clock's zero
  EXPECT_TRUE(gate.Allow(t0));
  EXPECT_FALSE(gate.Allow(t0 + 9999ms));
  EXPECT_TRUE(gate.Allow(t0 + 10s));
  EXPECT_FALSE(gate.Allow(t0 + 19s));
  EXPECT_TRUE(gate.Allow(t0 + 21s));
}

TEST(EditSelection, TakesUnitsStartToEndOnlyWhenTheValueIsLongEnough) {
  std::u16string value = u"abcdefg";
  EXPECT_EQ(ax::rules::EditSelection(value, 3, 7), u"defg");
  EXPECT_EQ(ax::rules::EditSelection(value, 3, 6), u"def");
  EXPECT_EQ(ax::rules::EditSelection(value, 3, 8), std::nullopt);
  EXPECT_EQ(ax::rules::EditSelection(value, 4, 4), std::nullopt);
  EXPECT_EQ(ax::rules::EditSelection(value, 5, 2), std::nullopt);
}

TEST(Replacement, LastOccurrenceByBytes) {
  struct Case {
    std::string value, old_text, new_text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Hello world. This is a good idea.", "This is a good idea.", "This is a great idea.",
       "Hello world. This is a great idea."},
      {"Fix it. Fix it.", "Fix it.", "Fixed.", "Fix it. Fixed."},
      {"aaa", "aa", "b", "ab"},  // the occurrence that starts last
      {"He said 你好. 你好.", "你好.", "您好.", "He said 你好. 您好."},
      {"this is fine.", "This is fine.", "x", std::nullopt},  // case differs
      {"abc", "", "x", std::nullopt},
      {"", "abc", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ax::rules::ReplaceLast(c.value, c.old_text, c.new_text), c.want) << c.value;
  }
}

}  // namespace
