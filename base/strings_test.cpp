/*
 * Checks the string helpers on one or two small inputs each.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Strings, FoldTrimSplitReplace) {
  EXPECT_TRUE(startsWithFold("VELMORA-UHILDUV:x", "velmora-uhilduv:"));
  EXPECT_FALSE(startsWithFold("velmora", "velmora-"));
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(split("a::b", ':'), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(replaceAll("aaa", "a", "bb"), "bbbbbb");
  // The explicit length keeps the NUL byte; a plain literal would end there and give an empty
  // string.
  EXPECT_EQ(hexLower(std::string("\x00\xff", 2)), "00ff");
}

}  // namespace
}  // namespace velmora
