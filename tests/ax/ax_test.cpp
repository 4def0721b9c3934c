#include <gtest/gtest.h>

#include "ax/ax.h"
#include "ax/headless.h"

namespace {

TEST(SkipReason, Messages) {
  EXPECT_EQ(ax::SkipNone.String(), "");
  EXPECT_EQ(ax::SkipPassword.String(), "安全字段(密码框)");
  EXPECT_EQ(ax::SkipNoAccessibility.String(), "应用不暴露辅助功能信息");
  EXPECT_EQ(ax::SkipNotText.String(), "非文本输入域");
  EXPECT_EQ(ax::SkipReason(7).String(), "");
  EXPECT_EQ(ax::SkipReason(-1).String(), "");
}

}  // namespace
