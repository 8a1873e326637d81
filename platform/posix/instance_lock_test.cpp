/*
 * Tests that a named lock has one holder at a time and that the folder and file behind it are
 * checked before a lock is granted. Each test points XDG_RUNTIME_DIR at a temporary folder and
 * then calls acquireInstanceLock, so the variable must be set before the call. The error kind
 * carries the meaning: kExists says another holder is there, kAccessDenied says the folder or file
 * was not acceptable.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", pathToUtf8(dir.path()));
  auto first = acquireInstanceLock("Local\\VelmoraTest");
  ASSERT_TRUE(first) << first.error().message();
  // Both calls come from this one process, so the lock must also conflict between two holders in
  // the same process.
  auto second = acquireInstanceLock("Local\\VelmoraTest");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::kExists);
  EXPECT_TRUE(acquireInstanceLock("Local\\VelmoraTestPortable")) << "other names are independent";
  first->reset();
  EXPECT_TRUE(acquireInstanceLock("Local\\VelmoraTest"));
}

// A stranger can pre-create names in a shared folder; as root the test plays the stranger by
// handing ownership to another user id.
TEST(InstanceLock, UnsafeLockFolderOrFileIsRefusedNotTakenAsPrimary) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create files owned by another user";
  struct Case {
    const char* what;
    void (*plant)(const std::filesystem::path& runtime);
  };
  const Case cases[] = {
      {"folder of another user",
       [](const std::filesystem::path& rt) {
         std::filesystem::create_directory(rt);
         ASSERT_EQ(::chown(rt.c_str(), 65534, 65534), 0);
       }},
      {"lock file of another user in our open folder",
       [](const std::filesystem::path& rt) {
         std::filesystem::create_directory(rt);
         ::chmod(rt.c_str(), 0777);
         // The file name is the lock name with its backslash turned into a dash; a file planted
         // under another name would not be met by the call.
         auto file = rt / "Local-VelmoraTest.lock";
         std::ofstream(file).put('x');
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
       }},
      {"lock file as a link",
       [](const std::filesystem::path& rt) {
         std::filesystem::create_directory(rt);
         ::chmod(rt.c_str(), 0700);
         // The folder is our own with mode 0700, so the link alone can cause the refusal.
         std::filesystem::create_symlink("/tmp/elsewhere.lock", rt / "Local-VelmoraTest.lock");
       }},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto runtime = dir.path() / "rt";
    c.plant(runtime);
    testing::ScopedEnv env("XDG_RUNTIME_DIR", pathToUtf8(runtime));
    auto lock = acquireInstanceLock("Local\\VelmoraTest");
    ASSERT_FALSE(lock) << c.what;
    EXPECT_EQ(lock.error().kind(), ErrorKind::kAccessDenied) << c.what << ": " << lock.error().message();
  }
}

TEST(InstanceLock, OwnFolderOpenToOthersIsClosedAgain) {
  testing::TempDir dir;
  auto runtime = dir.path() / "rt";
  // The umask can trim the mode of a new folder, so chmod sets the open bits exactly.
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0777);
  testing::ScopedEnv env("XDG_RUNTIME_DIR", pathToUtf8(runtime));
  auto lock = acquireInstanceLock("Local\\VelmoraTest");
  ASSERT_TRUE(lock) << lock.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmora::platform
