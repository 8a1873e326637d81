/*
 * Checks that wrapping joins the texts outermost first, finds a sentinel inside the chain and
 * carries kind and code up.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Error, WrapPrintsChainAndKeepsKind) {
  Error cause("frame size out of range", ErrorKind::kInvalid, 7);
  Error e = Error::wrap("read", Error::wrap("frame size out of range", Error("70000")));
  EXPECT_EQ(e.message(), "read: frame size out of range: 70000");
  // The match is the middle link, neither head nor root.
  EXPECT_TRUE(e.is(Error("frame size out of range")));
  EXPECT_FALSE(e.is(Error("other")));
  Error k = Error::wrap("open x", cause);
  EXPECT_EQ(k.kind(), ErrorKind::kInvalid);
  EXPECT_EQ(k.systemCode(), 7);
}

}  // namespace
}  // namespace velmora
