#pragma once
// What every implementation of platform::Wifi promises the network watcher, as one typed
// test suite. An implementation's test file instantiates it with a traits type that
// scripts the system's networks:
//
//   struct Traits {
//     Wifi& wifi();
//     // The connected network ("" for none), the ones in range, and whether joining works.
//     void script(const std::string& current, const std::vector<std::string>& visible, bool joinWorks);
//     // No Wi-Fi at all: no tool, no adapter.
//     void noWifi();
//     // Every name a join attempt reached the system with, in order.
//     std::vector<std::string> joins();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, WifiContract, Traits);

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wifi.h"

namespace velmora::platform {

template <class Traits>
class WifiContract : public ::testing::Test {
 protected:
  Traits traits_;
};

TYPED_TEST_SUITE_P(WifiContract);

TYPED_TEST_P(WifiContract, CurrentAndVisibleNetworksAsTheSystemListsThem) {
  this->traits_.script("Home", {"Cafe", "", "Home", "Cafe: 5G"}, true);
  EXPECT_EQ(this->traits_.wifi().current(), "Home");
  EXPECT_EQ(this->traits_.wifi().visible(), (std::vector<std::string>{"Cafe", "Home", "Cafe: 5G"}))
      << "in order, without empty names";
  this->traits_.script("", {}, true);
  EXPECT_EQ(this->traits_.wifi().current(), "") << "not connected";
  EXPECT_TRUE(this->traits_.wifi().visible().empty());
}

TYPED_TEST_P(WifiContract, JoinReachesTheSystemAndItsFailureIsReturned) {
  this->traits_.script("", {"Cafe"}, true);
  EXPECT_TRUE(this->traits_.wifi().connect("Cafe"));
  this->traits_.script("", {"Cafe"}, false);
  auto refused = this->traits_.wifi().connect("Cafe");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message().empty());
  EXPECT_EQ(this->traits_.joins(), (std::vector<std::string>{"Cafe", "Cafe"}));
}

TYPED_TEST_P(WifiContract, NamesThatCouldBreakTheCommandLineNeverReachTheSystem) {
  this->traits_.script("", {}, true);
  for (const char* bad : {"a\"b", "line\nbreak", "cr\r"}) {
    auto r = this->traits_.wifi().connect(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "bad ssid");
    EXPECT_EQ(r.error().kind(), ErrorKind::kInvalid);
  }
  EXPECT_TRUE(this->traits_.joins().empty());
}

TYPED_TEST_P(WifiContract, NoWifiMeansNoNetworksAndAFailedJoin) {
  this->traits_.noWifi();
  EXPECT_EQ(this->traits_.wifi().current(), "");
  EXPECT_TRUE(this->traits_.wifi().visible().empty());
  EXPECT_FALSE(this->traits_.wifi().connect("Cafe"));
}

REGISTER_TYPED_TEST_SUITE_P(WifiContract, CurrentAndVisibleNetworksAsTheSystemListsThem,
                            JoinReachesTheSystemAndItsFailureIsReturned,
                            NamesThatCouldBreakTheCommandLineNeverReachTheSystem,
                            NoWifiMeansNoNetworksAndAFailedJoin);

}  // namespace velmora::platform
