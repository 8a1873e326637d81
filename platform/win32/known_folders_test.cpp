/*
 * Checks the folder look-up and the removable-drive test against the system they run on, so the
 * expectations hold only what does not depend on where the user's folders lie.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "base/path.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;

TEST(KnownFolders, TheFiveNamesResolveThroughTheShellAndOthersJoinHome) {
  const fs::path home = L"C:\\Users\\kasutaja";
  for (const char* name : {"Documents", "Pictures", "Music", "Videos", "Downloads"}) {
    fs::path p = knownFolder(name, home);
    // The shell's answer differs by machine, so only its form is checked; the fallback under this
    // home would pass too.
    EXPECT_TRUE(p.is_absolute()) << name << ": " << pathToUtf8(p);
    EXPECT_EQ(p, p.lexically_normal()) << name;
  }
  EXPECT_EQ(knownFolder("Raamatud", home), home / "Raamatud");
  EXPECT_EQ(knownFolder("pictures", home), home / "pictures") << "names are matched exactly";
}

// "C" and the empty path fail on length, the relative and UNC paths on the missing colon, and the
// "C:" forms reach the drive-type query.
TEST(RemovableDrives, OnlyADriveLetterOfARemovableDriveCounts) {
  // Wine's C: is a fixed disk; the rest name no drive at all.
  for (const wchar_t* path :
       {L"C:\\", L"C:\\Users", L"C:", L"Users\\x", L"\\\\server\\share\\x", L"", L"C"}) {
    EXPECT_FALSE(removableDrive(path)) << pathToUtf8(path);
  }
}

}  // namespace
}  // namespace velmora::platform
