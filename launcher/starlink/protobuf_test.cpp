/*
 * Checks the protobuf walker and the dish-state parser on hand-built bytes. The helpers encode
 * fields and frames; walk() records what pbFields() visits, and the SlParse table feeds whole
 * answers to slParse(). The malformed cases matter most, since both functions must keep what came
 * before the damage.
 */
#include "launcher/starlink/protobuf.h"

#include <gtest/gtest.h>

#include <vector>

#include "launcher/starlink/dish.h"
#include "tests/support/protobuf_fields.h"

namespace velmora::starlink {
namespace {

using namespace testing;

struct Seen {
  uint64_t field;
  int wire;
  // An owned copy, because the visitor only gets a view into the walked data.
  std::string value;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> walk(std::string_view data, bool* ok) {
  std::vector<Seen> seen;
  *ok = pbFields(data, [&](uint64_t f, int w, std::string_view v) {
    seen.push_back({f, w, std::string(v)});
  });
  return seen;
}

TEST(PbFields, WellFormedFieldsOfEveryWireType) {
  // Field 2 is put together by hand: the key 2 << 3 | 1 is 17, followed by eight raw bytes.
  std::string data = varintField(1, 300) + varint(2 << 3 | 1) + std::string(8, 'x') + bytesField(3, "abc") +
                     floatField(4, 1.0f);
  bool ok = false;
  auto seen = walk(data, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(seen.size(), 4u);
  // A varint value arrives as its encoded bytes, not as the number 300.
  EXPECT_EQ(seen[0], (Seen{1, 0, varint(300)}));
  EXPECT_EQ(seen[1].value.size(), 8u);
  EXPECT_EQ(seen[2], (Seen{3, 2, "abc"}));
  EXPECT_EQ(seen[3].value.size(), 4u);
}

TEST(PbFields, MalformedInputStopsAfterTheGoodFields) {
  std::string good = varintField(1, 7);
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {
      {"length past the end", varint(2 << 3 | 2) + varint(5) + "ab"},
      {"huge length", varint(2 << 3 | 2) + varint(UINT64_MAX)},
      {"eleven-byte key", std::string(10, '\x80') + "\x01"},
      {"ten-byte value overflowing", varint(3 << 3) + std::string(9, '\xff') + "\x02"},
      {"cut varint", varint(3 << 3) + "\x80"},
      {"group start", varint(4 << 3 | 3)},
      {"wire type 7", varint(4 << 3 | 7)},
      {"cut fixed64", varint(4 << 3 | 1) + "1234"},
      {"cut fixed32", varint(4 << 3 | 5) + "12"},
  };
  for (const auto& c : cases) {
    // Preset to the wrong answer, so the check fails unless the walk itself reports false.
    bool ok = true;
    auto seen = walk(good + c.tail, &ok);
    EXPECT_FALSE(ok) << c.name;
    // Just the good field may be visited; the broken tail must not reach the visitor.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].field, 1u);
  }
}

// UINT64_MAX fills nine bytes of seven bits and leaves one bit for the tenth, the largest value
// that fits.
TEST(PbFields, TenByteVarintIsAccepted) {
  bool ok = false;
  auto seen = walk(varintField(1, UINT64_MAX), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(readVarint(seen.at(0).value)->first, UINT64_MAX);
}

// A status with no fields is "online", while an answer without a status is "". In the case cut to
// six bytes, the five-byte header promises three payload bytes and only one follows.
TEST(SlParse, States) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* state;
  } cases[] = {
      {"empty", "", ""},
      {"trailer only", frame(0x80, "grpc-status:0\r\n"), ""},
      {"cut frame header", "\x00\x00\x00", ""},
      {"frame longer than the rest", frame(0, bytesField(2004, "")).substr(0, 6), ""},
      {"no status field", frame(0, bytesField(1, "x")), ""},
      {"status with the wrong wire type", frame(0, varintField(2004, 1)), ""},
      {"healthy", statusAnswer(0.0f, false, false), "online"},
      {"empty status", frame(0, bytesField(2004, "")), "online"},
      {"drop rate exactly 0.99", statusAnswer(0.99f, false, false), "outage"},
      {"drop rate 0.98 obstructed", statusAnswer(0.98f, true, false), "obstructed"},
      {"outage record", statusAnswer(0.0f, true, true), "outage"},
      {"trailer before the message", frame(0x80, "x") + statusAnswer(0.0f, true, false), "obstructed"},
      {"status then garbage", frame(0, bytesField(2004, bytesField(1004, varintField(5, 1))) + "\xff"),
       "obstructed"},
  };
  for (const auto& c : cases) EXPECT_EQ(slParse(c.bytes), c.state) << c.name;
}

}  // namespace
}  // namespace velmora::starlink
