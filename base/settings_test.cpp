/*
 * Checks how settings fall back to their defaults: with no file, with text that is not JSON, and
 * with single members of the wrong type or range. Some cases load a path in a temporary folder,
 * while the port cases pass their JSON text straight to the parser. The expected values repeat the
 * defaults of Settings, so changing one of those there means changing it here too.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

TEST(Settings, MissingFileGivesDefaults) {
  testing::TempDir dir;
  Settings s = loadSettings(dir.path() / "settings.json");
  EXPECT_EQ(s.statusAddr, "127.0.0.1:25345");
  EXPECT_EQ(s.starlinkPorts, (std::vector<uint16_t>{9201, 9200}));
  EXPECT_EQ(s.ipEchoURLs.size(), 3u);
}

TEST(Settings, KeysOverrideDefaultsAndBadTypesAreIgnored) {
  testing::TempDir dir;
  auto p = testing::writeText(dir.path(), "settings.json",
                              R"({"statusAddr":"127.0.0.1:0","ipEchoURLs":["http://127.0.0.1:9/"],
                                  "starlinkPorts":"bad","unknown":1})");
  Settings s = loadSettings(p);
  EXPECT_EQ(s.statusAddr, "127.0.0.1:0");
  EXPECT_EQ(s.ipEchoURLs, (std::vector<std::string>{"http://127.0.0.1:9/"}));
  EXPECT_EQ(s.starlinkPorts, (std::vector<uint16_t>{9201, 9200}));
  EXPECT_EQ(s.appsAddr, "127.0.0.1:25346");
}

// A port list with one number that is no port keeps the default list whole, rather than
// wrapping 70000 round to 4464 (or worse, for 1e10).
TEST(Settings, PortsOutsideTheRangeKeepTheDefaults) {
  // -1, 9201.5 and 1e10 are not unsigned integers, 0 and 70000 are out of range, and the last list
  // fails only at its string, after 9201 was accepted.
  const char* cases[] = {"[1e10]", "[70000]", "[-1]", "[0]", "[9201.5]", "[9201, \"9200\"]"};
  for (const char* ports : cases) {
    Settings s = parseSettings(std::string(R"({"starlinkPorts":)") + ports + "}", "settings.json");
    EXPECT_EQ(s.starlinkPorts, (std::vector<uint16_t>{9201, 9200})) << ports;
  }
  // Both ends of the accepted range, so an off-by-one in either comparison fails here.
  EXPECT_EQ(parseSettings(R"({"starlinkPorts":[1, 65535]})", "settings.json").starlinkPorts,
            (std::vector<uint16_t>{1, 65535}));
}

TEST(Settings, BrokenFileGivesDefaults) {
  testing::TempDir dir;
  Settings s = loadSettings(testing::writeText(dir.path(), "settings.json", "{nope"));
  EXPECT_EQ(s.socksAddr, "127.0.0.1:25344");
}

}  // namespace
}  // namespace velmora
