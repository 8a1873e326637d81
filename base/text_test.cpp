#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Text, InvalidBytesAreDroppedAndLettersLowered) {
  EXPECT_EQ(dropInvalidUtf8("Ab\xFF"
                            "c\xC3"),
            "Abc");
  EXPECT_EQ(toLowerUtf8("GALAXY \xC3\x96\xC3\x84 Watch\x80"), "galaxy \xC3\xB6\xC3\xA4 watch");
}

TEST(Text, CutStopsBeforeASplitCharacter) {
  // "õ" is two bytes: four bytes of "aõõ" keep "aõ", never half a character.
  EXPECT_EQ(cutUtf8("a\xC3\xB5\xC3\xB5", 4), "a\xC3\xB5");
  EXPECT_EQ(cutUtf8("a\xC3\xB5\xC3\xB5", 5), "a\xC3\xB5\xC3\xB5");
  EXPECT_EQ(cutUtf8("abcdef", 3), "abc");
  EXPECT_EQ(countChars("a\xC3\xB5\xFF"), 3u);
}

TEST(Text, FirstCharsCountsAnInvalidByteAsOneReplacementCharacter) {
  struct Case {
    std::string_view in;
    size_t max;
    std::string_view out;
  } cases[] = {
      {"a\xC3\xB5"
       "b",
       2, "a\xC3\xB5"},
      {"a\xFF"
       "bc",
       2, "a\xEF\xBF\xBD"},   // cut: the bad byte became U+FFFD
      {"a\xFF", 5, "a\xFF"},  // nothing cut: the text stays as it was
      {"\xF0\x9F\x98\x80"
       "x",
       1, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstChars(c.in, c.max), c.out) << c.in;
  EXPECT_EQ(toUtf8(codePoints("a\xFF\xC3\xB5")), "a\xEF\xBF\xBD\xC3\xB5");
}

}  // namespace
}  // namespace velmora
