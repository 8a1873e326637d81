#include "launcher/bt/bt_backend.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "launcher/bt/bt_backend.h"
#include "platform/sim/sim_bluetooth.h"
#include "tests/support/temp_dir.h"

namespace velmora::bt {
namespace {

TEST(BtBackendChoice, SettingPicksTheRadio) {
  testing::TempDir tmp;
  Settings s;
  s.bluetooth = "off";
  EXPECT_FALSE(newBtBackend(s, tmp.path())->available());
  s.bluetooth = "bogus";
  EXPECT_FALSE(newBtBackend(s, tmp.path())->available());
  s.bluetooth = "sim:";
  EXPECT_FALSE(newBtBackend(s, tmp.path())->available());

  s.bluetooth = "sim:" + pathToUtf8(tmp.path() / "air");
  s.btSimName = "desk";
  auto sim = newBtBackend(s, tmp.path() / "data");
  ASSERT_TRUE(sim->available());
  std::string addr = simAddressFor(tmp.path() / "data");
  EXPECT_TRUE(addr.starts_with("02:"));
  EXPECT_EQ(addr, simAddressFor(tmp.path() / "data" / "."));
  EXPECT_NE(addr, simAddressFor(tmp.path() / "other"));
  // Another device in the same air sees it under that address and name.
  platform::SimBt other(tmp.path() / "air", platform::BtDevice{"0B:00:00:00:00:0B"});
  ASSERT_TRUE(sim->enableDiscovery());
  auto found = other.inquiry(8).value();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].addr, addr);
  EXPECT_EQ(found[0].name, "desk");

  s.btSimAddress = "0c:00:00:00:00:0c";
  EXPECT_TRUE(newBtBackend(s, tmp.path() / "data")->available());
}

}  // namespace
}  // namespace velmora::bt
