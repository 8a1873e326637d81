#include "base/format.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using namespace std::chrono_literals;

TEST(FormatDuration, CompactUnitsLargestFirst) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},        {1234ms, "1.234s"}, {250ms, "250ms"},         {125s, "2m5s"},
      {72s, "1m12s"},     {3600s, "1h0m0s"},  {1500ns, "1.5\xC2\xB5s"}, {12ns, "12ns"},
      {-1500ms, "-1.5s"}, {1s, "1s"},         {61001ms, "1m1.001s"},    {1ms, "1ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.want;
}

TEST(RoundDuration, HalvesAwayFromZero) {
  EXPECT_EQ(roundDuration(1499ms, 1s), 1s);
  EXPECT_EQ(roundDuration(1500ms, 1s), 2s);
  EXPECT_EQ(roundDuration(-1500ms, 1s), -2s);
  EXPECT_EQ(roundDuration(1234567us, 1ms), 1235ms);
  EXPECT_EQ(formatDuration(roundDuration(10004ms, 1s)), "10s");
}

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", "\"plain\""},      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r", "\"\\n\\t\\r\""}, {std::string("\x01", 1), "\"\\x01\""},
      {"\xff", "\"\\xff\""},       {"t\xC3\xA4ht", "\"t\xC3\xA4ht\""},
      {"\xC2\xA0", "\"\\u00a0\""}, {"\x7f", "\"\\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace velmora
