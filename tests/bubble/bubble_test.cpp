#include "bubble/bubble.h"

#include <gtest/gtest.h>

#include "appkit/appkit.h"
#include "appkit/headless.h"
#include "bubble/headless.h"

namespace {

class BubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    headless_bubble::Reset();
    appkit::InitApplication();
    bubble::Init();
  }
};

TEST_F(BubbleTest, EmptyEnglishTextStillShowsTheSmallestBubble) {
  bubble::Show("", "", ax::Rect{400, 400, 100, 20}, {}, false, {});
  EXPECT_TRUE(bubble::Visible());
  headless_bubble::Rect r = headless_bubble::WindowRect();
  EXPECT_EQ(r.width(), 240);
  EXPECT_EQ(r.height(), 74);
}

}  // namespace
