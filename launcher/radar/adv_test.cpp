#include "launcher/radar/adv.h"

#include <gtest/gtest.h>

#include <array>

namespace velmora::radar {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(ParseAD, SectionsOfEveryKindLandInTheRecord) {
  std::string raw = bytes({3, 0x03, 0x0D, 0x18}) +              // 16-bit list: 0x180D
                    bytes({2, 0x0A, 0xF4}) +                    // tx -12
                    bytes({3, 0x19, 0x41, 0x00}) +              // appearance 0x0041
                    bytes({5, 0xFF, 0x4C, 0x00, 0x12, 0x19}) +  // Apple 12 19
                    bytes({4, 0x16, 0x2C, 0xFE, 0x01}) +        // service data FE2C
                    bytes({4, 0x02, 0xAA, 0xFE, 0x01});         // odd trailing byte ignored
  advData ad = parseAD(raw);
  EXPECT_EQ(ad.uuid16, (std::vector<uint16_t>{0x180D, 0xFEAA}));
  EXPECT_EQ(ad.tx, -12);
  EXPECT_TRUE(ad.hasAppearance);
  EXPECT_EQ(ad.appearance, 0x41);
  EXPECT_EQ(ad.mfg.at(76), bytes({0x12, 0x19}));
  EXPECT_EQ(ad.svcData.at(0xFE2C), bytes({0x01}));
}

TEST(ParseAD, MalformedLengthsStopParsingButKeepEarlierSections) {
  struct Case {
    const char* what;
    std::string raw;
    std::string name;
    bool hasTx;
  };
  const Case cases[] = {
      {"length past the end", bytes({3, 0x09, 'a', 'b', 9, 0x0A, 1}), "ab", false},
      {"zero length ends", bytes({2, 0x0A, 5, 0, 3, 0x09, 'x', 'y'}), "", true},
      {"type only: no name, no tx", bytes({1, 0x09, 1, 0x0A}), "", false},
      {"single trailing byte", bytes({3, 0x09, 'a', 'b', 7}), "ab", false},
      {"empty", "", "", false},
      {"invalid utf-8 and blanks dropped", bytes({6, 0x09, ' ', 'a', 0xFF, 'b', ' '}), "ab", false},
  };
  for (const auto& c : cases) {
    advData ad = parseAD(c.raw);
    EXPECT_EQ(ad.name, c.name) << c.what;
    EXPECT_EQ(ad.tx.has_value(), c.hasTx) << c.what;
  }
}

TEST(ParseAD, CompleteNameWinsInEitherOrder) {
  EXPECT_EQ(parseAD(bytes({3, 0x09, 'C', 'N', 3, 0x08, 'S', 'N'})).name, "CN");
  EXPECT_EQ(parseAD(bytes({3, 0x08, 'S', 'N', 3, 0x09, 'C', 'N'})).name, "CN");
  EXPECT_EQ(parseAD(bytes({3, 0x08, 'S', 'N', 2, 0x09, ' '})).name, "SN");
}

TEST(ParseAD, RepeatedKeysReplaceAndAllSectionsAreRead) {
  std::string raw;
  for (int i = 0; i < 40; i++) raw += bytes({4, 0xFF, 0x06, 0x00, i});
  advData ad = parseAD(raw);
  ASSERT_EQ(ad.mfg.size(), 1u);
  EXPECT_EQ(ad.mfg.at(6), bytes({39}));
  // A 255-byte section (length 255 + 1) parses when whole.
  std::string big = bytes({255, 0x16, 0x2C, 0xFE}) + std::string(252, 'x');
  EXPECT_EQ(parseAD(big).svcData.at(0xFE2C).size(), 252u);
}

TEST(Uuid128, PrintsReversedBytesInGroups) {
  std::array<uint8_t, 16> b{0xfb, 0x34, 0x9b, 0x5f, 0x80, 0x00, 0x00, 0x80,
                            0x00, 0x10, 0x00, 0x00, 0x2c, 0xfe, 0x00, 0x00};
  EXPECT_EQ(uuid128(b), "0000fe2c-0000-1000-8000-00805f9b34fb");
  std::string raw = bytes({17, 0x07}) + std::string(reinterpret_cast<const char*>(b.data()), 16) + "\x01";
  raw[0] = 18;  // one trailing byte after the group is ignored
  EXPECT_EQ(parseAD(raw).uuid128, (std::vector<std::string>{"0000fe2c-0000-1000-8000-00805f9b34fb"}));
}

}  // namespace
}  // namespace velmora::radar
