/*
 * Pins down the byte order of the fixed-width get, put and set helpers, their bounds rules, and
 * what ByteReader does when input runs short. Expected values are spelled out as bytes or numbers,
 * so a reader and a writer that were wrong in the same way would not cancel out.
 */
#include "base/coding.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(Coding, ByteOrderOfEveryWidth) {
  const std::string_view bytes = "\x01\x02\x03\x04\x05\x06\x07\x08"sv;
  EXPECT_EQ(getLE16(bytes, 0), 0x0201u);
  EXPECT_EQ(getBE16(bytes, 0), 0x0102u);
  EXPECT_EQ(getLE32(bytes, 1), 0x05040302u);
  EXPECT_EQ(getBE32(bytes, 1), 0x02030405u);
  EXPECT_EQ(getLE64(bytes, 0), 0x0807060504030201u);
  EXPECT_EQ(getBE64(bytes, 0), 0x0102030405060708u);

  std::string out;
  putLE16(out, 0x0201);
  putBE16(out, 0x0102);
  putLE32(out, 0x04030201);
  putBE32(out, 0x01020304);
  putLE64(out, 0x0807060504030201);
  putBE64(out, 0x0102030405060708);
  EXPECT_EQ(out,
            "\x01\x02\x01\x02\x01\x02\x03\x04\x01\x02\x03\x04"
            "\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x05\x06\x07\x08"sv);
}

TEST(Coding, HighBitsSurviveTheRoundTrip) {
  std::string out;
  putLE32(out, 0xfffefdfc);
  putBE64(out, 0x8000000000000001);
  EXPECT_EQ(getLE32(out, 0), 0xfffefdfcu);
  EXPECT_EQ(getBE64(out, 4), 0x8000000000000001u);
}

TEST(Coding, SetOverwritesInPlace) {
  std::string b(8, '\0');
  setLE16(b, 0, 0xbeef);
  setLE32(b, 2, 0xdeadbeef);
  // Overlaps the write before it: setLE32 left ef be ad de at offsets 2 to 5, and this replaces
  // offsets 4 to 7, so only its ef be remains.
  setBE32(b, 4, 0x01020304);
  EXPECT_EQ(b, "\xef\xbe\xef\xbe\x01\x02\x03\x04"sv);
}

TEST(Coding, FitsHoldsAgainstOverflow) {
  const std::string_view b = "12345678"sv;
  EXPECT_TRUE(fits(b, 0, 8));
  EXPECT_TRUE(fits(b, 8, 0));
  EXPECT_FALSE(fits(b, 9, 0));
  EXPECT_FALSE(fits(b, 4, 5));
  // A plain sum would wrap here: 1 + UINT64_MAX is 0, which is within 8.
  EXPECT_FALSE(fits(b, 1, UINT64_MAX));
  EXPECT_FALSE(fits(b, UINT64_MAX, 2));
}

TEST(Coding, OffsetPastTheEndThrowsInsteadOfReading) {
  std::string b = "\x01\x02\x03"s;
  EXPECT_THROW(getLE32(b, 0), std::out_of_range);
  EXPECT_THROW(getBE16(b, 2), std::out_of_range);
  EXPECT_THROW(getLE16(b, SIZE_MAX), std::out_of_range);
  EXPECT_THROW(setLE32(b, 1, 0), std::out_of_range);
  EXPECT_EQ(b, "\x01\x02\x03"s) << "a refused write changes nothing";
  EXPECT_EQ(getBE16(b, 1), 0x0203u);
}

TEST(ByteReader, ShortInputConsumesNothing) {
  // The sv suffix keeps the leading zero bytes. After the length and "hello" one byte is left, so
  // each wider read gives nullopt and leaves it for u8.
  ByteReader r("\x00\x00\x00\x05hello\x01"sv);
  EXPECT_EQ(r.be32(), 5u);
  EXPECT_EQ(r.bytes(5), "hello");
  EXPECT_EQ(r.le16(), std::nullopt);
  EXPECT_EQ(r.be64(), std::nullopt);
  EXPECT_EQ(r.bytes(2), std::nullopt);
  EXPECT_EQ(r.left(), 1u);
  EXPECT_EQ(r.u8(), 1u);
  EXPECT_EQ(r.u8(), std::nullopt);
  EXPECT_EQ(r.left(), 0u);
}

}  // namespace
}  // namespace velmora
