/*
 * Checks both directions on text with two-, three- and four-byte characters, and on one invalid
 * input each.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Utf16, RoundTripsAndReplacesInvalid) {
  std::string text = "Velmora \xE2\x80\x93 \xF0\x9F\x98\x80 t\xC3\xA4";
  EXPECT_EQ(utf8ToUtf16(text), u"Velmora \u2013 \U0001F600 t\u00e4");
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
  EXPECT_EQ(utf8ToUtf16("a\xff"), u"a\uFFFD");
  // A high surrogate at the end of the text has no partner to join.
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmora
