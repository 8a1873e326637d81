#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Text, CountsAndCutsCharactersNotBytes) {
  EXPECT_EQ(countChars(""), 0u);
  EXPECT_EQ(countChars("J\xC3\xBCri"), 4u);
  EXPECT_EQ(countChars("a\xFF" "b"), 3u) << "an invalid byte counts as one";
  EXPECT_EQ(firstChars("J\xC3\xBCri", 2), "J\xC3\xBC") << "never splits a character";
  EXPECT_EQ(firstChars("J\xC3\xBCri", 10), "J\xC3\xBCri");
  EXPECT_EQ(firstChars("\xFF\xFFxyz", 2), "\xEF\xBF\xBD\xEF\xBF\xBD") << "cut invalid bytes become U+FFFD";
  EXPECT_EQ(firstChars("\xFF", 1), "\xFF") << "text that fits stays as it is";
}

TEST(Text, FormatCharactersComeFromTheUnicodeTables) {
  for (int32_t cp : {0xAD, 0x200B, 0x200E, 0x202E, 0xFEFF, 0x2066, 0xE0001}) EXPECT_TRUE(isFormatChar(cp)) << cp;
  for (int32_t cp : {0x61, 0x20, 0x7F, 0xE9, 0x4E2D, -1}) EXPECT_FALSE(isFormatChar(cp)) << cp;
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpaceUnicode("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(trimSpaceUnicode("x\xFF"), "x\xFF");
  EXPECT_EQ(trimSpaceUnicode(" \t "), "");
}

}  // namespace
}  // namespace velmora
