/*
 * Runs a table of segments through isReservedDeviceName, setting names that must match beside near
 * misses: digit 0, two digits, a longer stem, a device name only as the extension.
 */
#include "base/windows_names.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WindowsNames, DeviceNamesInEveryDisguise) {
  struct Case {
    const char* segment;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},    {"nul.js", true},  {"com1.css", true},    {"con .html", true},   {"Aux.tar.gz", true},
      {"lpt9", true},   {"prn. . ", true}, {"NUL...", true},      {"com\xC2\xB9", true}, {"com0", false},
      {"com10", false}, {"lpt", false},    {"console.js", false}, {"nulls.txt", false},  {"a.con", false},
      {"", false},      {"xcon", false},   {"icon.png", false},
  };
  // A failed row prints its segment and the rest still run.
  for (const auto& c : cases) EXPECT_EQ(isReservedDeviceName(c.segment), c.reserved) << c.segment;
}

}  // namespace
}  // namespace velmora
