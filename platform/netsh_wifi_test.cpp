/*
 * Feeds canned netsh output, with its CRLF line ends, to the two SSID readers and checks the
 * arguments built for joining a network. The two samples are shared, and the interface sample also
 * serves as a negative case for the network list.
 */
#include "platform/netsh_wifi.h"

#include <gtest/gtest.h>

namespace velmora::platform::netsh {
namespace {

// The blank after the SSID checks trimming, and the BSSID line below it must not be taken for a
// name.
constexpr std::string_view kInterfaces =
    "\r\nThere is 1 interface on the system: \r\n\r\n"
    "    Name                   : Wi-Fi\r\n"
    "    State                  : connected\r\n"
    "    SSID                   : Kodu võrk \r\n"
    "    BSSID                  : 00:11:22:33:44:55\r\n"
    "    Network type           : Infrastructure\r\n";

// Network 2 has no name, so three entries must give two results.
constexpr std::string_view kNetworks =
    "\r\nInterface name : Wi-Fi \r\nThere are 3 networks currently visible. \r\n\r\n"
    "SSID 1 : STARLINK\r\n    Network type            : Infrastructure\r\n\r\n"
    "SSID 2 : \r\n    Network type            : Infrastructure\r\n\r\n"
    "SSID 3 : Kohvik 5G\r\n    Authentication          : WPA2-Personal\r\n";

TEST(NetshWifi, ReadsTheConnectedNetworkAndSkipsBssid) {
  EXPECT_EQ(currentSsid(kInterfaces), "Kodu võrk");
  EXPECT_EQ(currentSsid("There is no wireless interface on the system.\r\n"), "");
  // Not indented: a heading of "show networks", not an interface's field.
  EXPECT_EQ(currentSsid("SSID 1 : Other\r\n"), "");
}

TEST(NetshWifi, ListsVisibleNamesInOrderWithoutEmptyOnes) {
  EXPECT_EQ(visibleSsids(kNetworks), (std::vector<std::string>{"STARLINK", "Kohvik 5G"}));
  EXPECT_TRUE(visibleSsids("").empty());
  // The SSID line here is indented and has no number, so the list pattern must pass over it.
  EXPECT_TRUE(visibleSsids(kInterfaces).empty());
}

TEST(NetshWifi, ConnectNamesTheProfileAndTheNetwork) {
  EXPECT_EQ(connectArgs("Kohvik 5G"),
            (std::vector<std::string>{"wlan", "connect", "name=Kohvik 5G", "ssid=Kohvik 5G"}));
}

}  // namespace
}  // namespace velmora::platform::netsh
