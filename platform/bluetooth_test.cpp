/*
 * Checks address, inquiry length and identifier conversions with accepted and refused input, and
 * runs the shared contract for backends without a radio against the off backend. The refused
 * spellings each break one rule of the parsers, such as the digit count or the alphabet.
 */
#include "platform/bluetooth.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/contracts/bt_unavailable_contract.h"

namespace velmora::platform {
namespace {

TEST(BtAddress, AnySpellingParsesToTheCanonicalForm) {
  for (std::string text :
       {"A4:C1:38:0B:7E:2F", "a4:c1:38:0b:7e:2f", "A4C1380B7E2F", "  a4:C1:38:0b:7E:2f\t"}) {
    EXPECT_EQ(canonicalBtAddr(text).value_or("?"), "A4:C1:38:0B:7E:2F") << text;
  }
  // Leading zeros count as digits: all twelve are needed even for the value 1.
  EXPECT_EQ(parseBtAddr("00:00:00:00:00:01").value_or(0), 1u);
  EXPECT_EQ(fmtBtAddr(0xA4C1380B7E2Full), "A4:C1:38:0B:7E:2F");
}

// Five groups give 10 digits and seven give 14. Only colons are ignored and only the ends are
// trimmed, so dashes and an inner blank fail.
TEST(BtAddress, MalformedAddressesAreRefused) {
  for (std::string text : {"A4:C1:38:0B:7E", "A4:C1:38:0B:7E:2F:00", "G4:C1:38:0B:7E:2F", "",
                           "A4-C1-38-0B-7E-2F", "A4:C1:38 :0B:7E:2F"}) {
    auto got = parseBtAddr(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(), kBadBtAddress);
  }
}

TEST(BtInquiry, LengthIsRoundedUpToUnitsOf128Centiseconds) {
  struct Case {
    int seconds;
    int units;
  };
  // 61 s still goes through the formula, 6227 / 128 = 48, while 62 s would give 49 and is clamped.
  for (Case c : {Case{10, 8}, Case{1, 1}, Case{100, 48}, Case{8, 7}, Case{0, 1}, Case{-5, 1}, Case{61, 48},
                 Case{62, 48}, Case{INT_MAX, 48}, Case{INT_MIN, 1}}) {
    EXPECT_EQ(inquiryUnits(c.seconds), c.units) << c.seconds;
  }
}

TEST(BtUuid, ParsesWithOrWithoutBraces) {
  auto u = parseUuid("d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33");
  ASSERT_TRUE(u);
  EXPECT_EQ((*u)[0], 0xd1);
  EXPECT_EQ((*u)[15], 0x33);
  EXPECT_EQ(parseUuid("{D1EC7C0A-5E2B-4F61-A8D3-0C1F8B7E4F33}").value(), *u);
  for (std::string bad : {"d1ec7c0a5e2b4f61a8d30c1f8b7e4f33", "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f3",
                          "x1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33", "{d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33"}) {
    EXPECT_FALSE(parseUuid(bad)) << bad;
  }
}

// Every backend without a radio answers the same way.
// The "bluetooth" setting "off".
struct OffTraits {
  static bool runnable() { return true; }
  std::unique_ptr<BtBackend> make() { return makeOffBt(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Off, BtUnavailableContract, OffTraits);

}  // namespace
}  // namespace velmora::platform
