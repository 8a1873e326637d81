/*
 * Checks how a run's temporary folder is made, swept and removed, on real folders below a
 * temporary root. The sweep test sets folder times relative to a fake clock and hands the same
 * clock to the sweep, so the ages hold without any waiting. Between its two sweeps it drops a
 * lock, which turns a live run's folder into a stale one.
 */
#include "menu/run_folder.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/path.h"
#include "menu/run_folder.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::menu {
namespace {
namespace fs = std::filesystem;

fs::path folderAged(const fs::path& root, const std::string& name, Clock& clock, std::chrono::seconds age) {
  fs::path p = root / name;
  fs::create_directories(p / "Default");
  testing::writeText(p, "Default/Cookies", "x");
  // Set last, because creating entries inside the folder would move its modification time again.
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(clock.wallNow() - age));
  return p;
}

TEST(SweepStale, RemovesOnlyOldFoldersOfFinishedRuns) {
  testing::TempDir root;
  FakeClock clock;
  // The sweep asks for a lock by the bare folder name, without the root, so random names keep
  // separate test runs off each other's locks.
  const std::string rest = crypto::randomHex(6);
  fs::path young = folderAged(root.path(), "velmora-menu-young" + rest, clock, std::chrono::seconds(10));
  fs::path old = folderAged(root.path(), "velmora-menu-old" + rest, clock, std::chrono::minutes(2));
  fs::path bare = folderAged(root.path(), "velmora-menu" + rest, clock, std::chrono::minutes(2));
  fs::path other = folderAged(root.path(), "other-" + rest, clock, std::chrono::minutes(2));
  auto current = makeRunFolder(root.path());
  ASSERT_TRUE(current);
  // Five minutes is past the 30 s limit, so age does not spare this folder; the sweep skips it by
  // its path.
  fs::last_write_time(current->path,
                      fs::file_time_type::clock::from_sys(clock.wallNow() - std::chrono::minutes(5)));
  auto live = makeRunFolder(root.path());  // a second menu that still runs
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->lock) << "the run holds its lock";
  fs::last_write_time(live->path,
                      fs::file_time_type::clock::from_sys(clock.wallNow() - std::chrono::minutes(5)));

  sweepStale(root.path(), current->path, clock);

  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(bare));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(current->path));
  EXPECT_TRUE(fs::exists(live->path)) << "a running menu's folder is not stale";

  live->lock.reset();  // that menu has ended without cleaning up
  sweepStale(root.path(), current->path, clock);
  EXPECT_FALSE(fs::exists(live->path));
}

TEST(RunFolder, FreshNamesAndCleanupRemovesTheTree) {
  testing::TempDir root;
  auto a = makeRunFolder(root.path());
  auto b = makeRunFolder(root.path());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  EXPECT_TRUE(pathToUtf8(a->path.filename()).starts_with("velmora-menu-"));
  EXPECT_EQ(testing::modeOf(a->path) & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
      << "other users of a shared temp folder cannot look into the profile";
  testing::writeText(a->path, "Default/Local State", "{}");
  cleanup(a->path, systemClock());
  EXPECT_FALSE(fs::exists(a->path));
}

}  // namespace
}  // namespace velmora::menu
