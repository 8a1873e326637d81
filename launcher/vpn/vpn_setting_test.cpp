#include "launcher/vpn/vpn_setting.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "tests/support/temp_dir.h"

namespace velmora::vpn {
namespace {
namespace fs = std::filesystem;

TEST(VpnChoice, OnlyAnExactOneMeansWanted) {
  testing::TempDir dir;
  launcher::Folders folders{dir.path(), dir.path(), false};
  EXPECT_FALSE(VpnChoice(folders).wanted());  // no file
  struct Case {
    const char* content;
    bool wanted;
  } cases[] = {{"1", true},     {"1\r\n", true}, {" 1 ", true}, {"0", false},
               {"true", false}, {"01", false},   {"", false}};
  for (const Case& c : cases) {
    testing::writeText(dir.path(), "vpn.txt", c.content);
    EXPECT_EQ(VpnChoice(folders).wanted(), c.wanted) << c.content;
  }
  testing::writeText(dir.path(), "vpn.txt", "1");
  folders.portableMode = true;
  EXPECT_FALSE(VpnChoice(folders).wanted());
}

TEST(VpnChoice, StoresOneCharacterWithoutLineEnd) {
  testing::TempDir dir;
  launcher::Folders folders{dir.path(), dir.path(), false};
  VpnChoice choice(folders);
  ASSERT_TRUE(choice.set(true));
  EXPECT_EQ(*readFile(dir.path() / "vpn.txt"), "1");
  EXPECT_TRUE(choice.wanted());
  ASSERT_TRUE(choice.set(false));
  EXPECT_EQ(*readFile(dir.path() / "vpn.txt"), "0");
  EXPECT_FALSE(VpnChoice(folders).wanted()) << "the store holds what memory holds";
}

// The store cannot take the new choice (here a folder stands in its place, as a full disk
// would refuse the write): the old choice stays in force and the caller learns why.
TEST(VpnChoice, FailedStoreKeepsTheOldChoice) {
  testing::TempDir dir;
  launcher::Folders folders{dir.path(), dir.path(), false};
  testing::writeText(dir.path(), "vpn.txt", "1");
  VpnChoice choice(folders);
  fs::remove(dir.path() / "vpn.txt");
  testing::writeText(dir.path() / "vpn.txt", "in-the-way", "");
  Status stored = choice.set(false);
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().message().find("VPN setting not saved"), std::string::npos);
  EXPECT_TRUE(choice.wanted());
}

}  // namespace
}  // namespace velmora::vpn
