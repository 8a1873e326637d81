#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Text, InvalidBytesAreDroppedAndLettersLowered) {
  EXPECT_EQ(dropInvalidUtf8("Ab\xFF" "c\xC3"), "Abc");
  EXPECT_EQ(toLowerUtf8("GALAXY \xC3\x96\xC3\x84 Watch\x80"), "galaxy \xC3\xB6\xC3\xA4 watch");
}

TEST(Text, CutStopsBeforeASplitCharacter) {
  // "õ" is two bytes: four bytes of "aõõ" keep "aõ", never half a character.
  EXPECT_EQ(cutUtf8("a\xC3\xB5\xC3\xB5", 4), "a\xC3\xB5");
  EXPECT_EQ(cutUtf8("a\xC3\xB5\xC3\xB5", 5), "a\xC3\xB5\xC3\xB5");
  EXPECT_EQ(cutUtf8("abcdef", 3), "abc");
  EXPECT_EQ(countChars("a\xC3\xB5\xFF"), 3u);
}

}  // namespace
}  // namespace velmora
