#include "launcher/vpn/vpn_setting.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "tests/support/temp_dir.h"

namespace velmora::vpn {
namespace {

TEST(VpnWanted, OnlyAnExactOneMeansWanted) {
  testing::TempDir dir;
  launcher::Folders folders{dir.path(), dir.path(), false};
  EXPECT_FALSE(vpnWanted(folders));  // no file
  struct Case {
    const char* content;
    bool wanted;
  } cases[] = {{"1", true},     {"1\r\n", true}, {" 1 ", true}, {"0", false},
               {"true", false}, {"01", false},   {"", false}};
  for (const Case& c : cases) {
    testing::writeText(dir.path(), "vpn.txt", c.content);
    EXPECT_EQ(vpnWanted(folders), c.wanted) << c.content;
  }
  testing::writeText(dir.path(), "vpn.txt", "1");
  folders.portableMode = true;
  EXPECT_FALSE(vpnWanted(folders));
}

TEST(SetVpnWanted, WritesOneCharacterWithoutLineEnd) {
  testing::TempDir dir;
  launcher::Folders folders{dir.path(), dir.path(), false};
  setVPNWanted(folders, true);
  EXPECT_EQ(*readFile(dir.path() / "vpn.txt"), "1");
  EXPECT_TRUE(vpnWanted(folders));
  setVPNWanted(folders, false);
  EXPECT_EQ(*readFile(dir.path() / "vpn.txt"), "0");
}

}  // namespace
}  // namespace velmora::vpn
