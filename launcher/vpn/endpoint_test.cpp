#include "launcher/vpn/endpoint.h"

#include <gtest/gtest.h>

namespace velmora::vpn {
namespace {

TEST(EndpointHost, ReadsTheFirstEndpointLineInAnyForm) {
  struct Case {
    const char* conf;
    const char* host;
  } cases[] = {
      {"[Interface]\nPrivateKey = x\n[Peer]\nEndpoint = 185.1.2.3:51820\n", "185.1.2.3"},
      {"  endpoint=  [2001:db8::7]:51820  \r\nEndpoint = 1.1.1.1:1\n", "2001:db8::7"},
      {"ENDPOINT = vpn.example.net:51820", "vpn.example.net"},
      {"Endpoint = 192.0.2.9", "192.0.2.9"},  // no port: the whole value
      {"Endpoint = 2001:db8::1", "2001:db8::1"},
      {"# Endpoint is below\nEndpoints = 9.9.9.9:1\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(endpointHost(c.conf), c.host) << c.conf;
}

TEST(SplitHostPort, FollowsTheBracketRules) {
  EXPECT_EQ(splitHostPort("127.0.0.1:25344"), std::make_pair(std::string("127.0.0.1"), std::string("25344")));
  EXPECT_EQ(splitHostPort("[::1]:80"), std::make_pair(std::string("::1"), std::string("80")));
  EXPECT_EQ(splitHostPort("::1:80"), std::nullopt);
  EXPECT_EQ(splitHostPort("host"), std::nullopt);
  EXPECT_EQ(splitHostPort("[::1:80"), std::nullopt);
}

TEST(IsIPAddress, AcceptsLiteralAddressesOnly) {
  for (const char* ok : {"192.0.2.66", "255.255.255.255", "2001:db8::1", "::1", "::ffff:192.0.2.1"}) {
    EXPECT_TRUE(isIPAddress(ok)) << ok;
  }
  for (const char* bad : {"", "vpn.example.net", "<html>ok</html>", "1.2.3", "1.2.3.256", "01.2.3.4",
                          "1.2.3.4.5", "2001:db8::g", "fe80::1%eth0", "1:2:3:4:5:6:7:8:9"}) {
    EXPECT_FALSE(isIPAddress(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora::vpn
