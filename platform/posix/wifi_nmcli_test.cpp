#include "platform/posix/wifi_nmcli.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/wifi.h"

namespace velmora::platform {
namespace {

TEST(Nmcli, TerseEscapesAreUndone) {
  EXPECT_EQ(nmcli::splitTerse("yes:Cafe\\:Net\\\\2"), (std::vector<std::string>{"yes", "Cafe:Net\\2"}));
}

TEST(Nmcli, ActiveNetworkIsTheLineMarkedYes) {
  EXPECT_EQ(nmcli::activeSsid("no:Other\nyes:STARLINK-42\nno:Third\n"), "STARLINK-42");
  EXPECT_EQ(nmcli::activeSsid("no:Other\n"), "");
  EXPECT_EQ(nmcli::activeSsid(""), "");
}

TEST(Nmcli, VisibleNamesDropEmptyAndRepeatedOnes) {
  EXPECT_EQ(nmcli::ssids("Home\n\nSTARLINK\nHome\n--\n"),
            (std::vector<std::string>{"Home", "STARLINK", "--"}));
}

TEST(Nmcli, NameWithQuoteIsRefusedBeforeAnythingRuns) {
  auto processes = makeProcesses();
  auto wifi = makeWifi(*processes);
  for (const char* bad : {"a\"b", "line\nbreak", "cr\r"}) {
    auto r = wifi->connect(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bad ssid");
  }
}

}  // namespace
}  // namespace velmora::platform
