/*
 * Checks both command-line readers with plain argument lists, mostly at the edges where a near
 * miss must fall back to the default.
 */
#include "launcher/request.h"

#include <gtest/gtest.h>

namespace velmora::launcher {
namespace {

TEST(ParseArgs, WordsLinksAndDefaults) {
  struct Case {
    std::vector<std::string> args;
    Request want;
  } cases[] = {
      {{}, {"turvaline", ""}},
      {{"turvaline", "https://example.org/"}, {"turvaline", "https://example.org/"}},
      {{"Turvaline"}, {"turvaline", ""}},
      {{"uhilduv"}, {"uhilduv", ""}},
      {{"uuenda", "x", "ignored"}, {"uuenda", "x"}},
      {{"VELMORA-UHILDUV:https://example.org/"}, {"uhilduv-url", "VELMORA-UHILDUV:https://example.org/"}},
      {{"tassiro-uhilduv:x"}, {"uhilduv-url", "tassiro-uhilduv:x"}},
      {{"velmora-uhilduv:"}, {"uhilduv-url", "velmora-uhilduv:"}},
      {{"velmora-uhilduv"}, {"turvaline", ""}},  // 15 characters, no colon
      {{"sync", "x"}, {"turvaline", ""}},
      {{"brand"}, {"turvaline", ""}},
      {{"--anything"}, {"turvaline", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseArgs(c.args), c.want) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// The program name counts as an entry, so brand with its folder makes three and sync makes two;
// one more or one fewer gives kNone.
TEST(MaintenanceForm, ExactArgumentCounts) {
  EXPECT_EQ(maintenanceForm({"velmora-launcher", "brand", "/x"}), Maintenance::kBrand);
  EXPECT_EQ(maintenanceForm({"velmora-launcher", "sync"}), Maintenance::kSync);
  EXPECT_EQ(maintenanceForm({"velmora-launcher", "sync", "x"}), Maintenance::kNone);
  EXPECT_EQ(maintenanceForm({"velmora-launcher", "brand"}), Maintenance::kNone);
  EXPECT_EQ(maintenanceForm({"velmora-launcher", "brand", "/x", "y"}), Maintenance::kNone);
}

}  // namespace
}  // namespace velmora::launcher
