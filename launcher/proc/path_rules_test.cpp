#include "launcher/proc/path_rules.h"

#include <gtest/gtest.h>

namespace velmora::proc {
namespace {

TEST(SamePath, WindowsFormsOfOnePathCompareEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Velmora\\uhilduv\\LibreWolf\\librewolf.exe", "c:/velmora/uhilduv/librewolf/LIBREWOLF.EXE", true},
      {"\\\\?\\C:\\Velmora\\x", "C:\\Velmora\\x", true},
      {"C:\\Velmora\\x\\\\", "C:\\Velmora\\x", true},
      {"C:\\Velmora\\x", "C:\\Velmora\\y", false},
      {"C:\\Velmora\\x", "C:\\Velmora\\x2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(samePath(c.a, c.b, true), c.same) << c.a << " vs " << c.b;
}

TEST(SamePath, PosixPathsKeepTheirCase) {
  EXPECT_FALSE(samePath("/opt/Velmora/librewolf", "/opt/velmora/librewolf", false));
  EXPECT_TRUE(samePath("/opt/Velmora/librewolf/", "/opt/Velmora/librewolf", false));
}

TEST(CmdlineHasDir, FindsTheProfileFolderInAnyForm) {
  std::string cmd =
      "\"C:\\Other\\librewolf.exe\" --wait-for-browser -profile \"C:/Users/a/Velmora/profiles/uhilduv\"";
  EXPECT_TRUE(cmdlineHasDir(cmd, "c:\\users\\a\\velmora\\profiles\\uhilduv\\", true));
  EXPECT_FALSE(cmdlineHasDir(cmd, "C:\\Users\\a\\Velmora\\profiles\\turvaline", true));
  EXPECT_FALSE(cmdlineHasDir(cmd, "", true));
  EXPECT_FALSE(cmdlineHasDir("-profile /data/Profiles/uhilduv", "/data/profiles/uhilduv", false));
}

}  // namespace
}  // namespace velmora::proc
