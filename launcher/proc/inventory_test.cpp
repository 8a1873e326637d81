#include "launcher/proc/inventory.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "launcher/proc/child_job.h"
#include "launcher/proc/librewolf.h"
#include "platform/sim/sim_processes.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::proc {
namespace {
namespace fs = std::filesystem;

class InventoryTest : public ::testing::Test {
 protected:
  InventoryTest() {
    folders_.installDir = dir_.path() / "install";
    folders_.dataDir = dir_.path() / "data";
    fs::create_directories(folders_.profileDir(launcher::kSecure));
    fs::create_directories(folders_.profileDir(launcher::kCompat));
  }
  int addProcess(const fs::path& exe, std::vector<std::string> cmdline) {
    platform::ProcessInfo p;
    p.exeName = pathToUtf8(exe.filename());
    p.exePath = exe;
    p.cmdline = std::move(cmdline);
    return sim_.add(p);
  }

  testing::TempDir dir_;
  launcher::Folders folders_;
  platform::SimProcesses sim_;
  bool branded_ = false;
  Inventory inv_{sim_, folders_, [this](const fs::path&) { return branded_; }};
};

TEST_F(InventoryTest, BrowserFromAnotherInstallCountsByCommandLineOnly) {
  fs::path own = folders_.browserDir(launcher::kCompat) / librewolf::kExe;
  addProcess(own, {pathToUtf8(own)});
  addProcess(folders_.browserDir(launcher::kCompat) / librewolf::kBrandedExe, {});
  addProcess("/elsewhere/LibreWolf/" + librewolf::kExe,
             {"librewolf", "-profile", pathToUtf8(folders_.profileDir(launcher::kCompat))});
  addProcess("/elsewhere/LibreWolf/" + librewolf::kExe, {"librewolf", "-profile", "/other/profile"});
  // Same folder and arguments but not a browser by name: never counted.
  addProcess(folders_.browserDir(launcher::kCompat) / "plugin-helper",
             {"x", pathToUtf8(folders_.profileDir(launcher::kCompat))});

  LiveSignals s = inv_.profileSignals(launcher::kCompat);
  EXPECT_EQ(s.procs, 2);
  EXPECT_EQ(s.cmdArg, 1);
  EXPECT_FALSE(s.locked);
  EXPECT_FALSE(inv_.profileSignals(launcher::kSecure).running());
  EXPECT_TRUE(inv_.anyLibreWolf(""));
  EXPECT_FALSE(inv_.anyLibreWolf(launcher::kSecure));
}

TEST_F(InventoryTest, LockFileCountsOnlyWhileAnotherProcessHoldsIt) {
  fs::path lock = folders_.profileDir(launcher::kSecure) / librewolf::kLockFile;
  EXPECT_FALSE(profileLocked(folders_.profileDir(launcher::kSecure)));  // missing
  testing::writeText(lock.parent_path(), pathToUtf8(lock.filename()), "");
  EXPECT_FALSE(profileLocked(folders_.profileDir(launcher::kSecure)));  // left over, not held
  {
    testing::ForeignLock held(lock);
    EXPECT_TRUE(profileLocked(folders_.profileDir(launcher::kSecure)));
    sim_.failList(true);  // a failed snapshot still reports the lock
    LiveSignals s = inv_.profileSignals(launcher::kSecure);
    EXPECT_EQ(s.procs + s.cmdArg, 0);
    EXPECT_TRUE(s.locked);
  }
  EXPECT_FALSE(profileLocked(folders_.profileDir(launcher::kSecure)));
}

TEST_F(InventoryTest, ProcsInMatchesTheFolderNotItsNamesakes) {
  int inside = addProcess(folders_.installDir / kWireproxyExe, {});
  addProcess(utf8Path(pathToUtf8(folders_.installDir) + "2") / kWireproxyExe, {});
  addProcess(folders_.installDir / "sub" / "other", {});
  int deeper = addProcess(folders_.installDir / "sub" / kWireproxyExe, {});
  EXPECT_EQ(inv_.procsIn(kWireproxyExe, folders_.installDir), (std::vector<int>{inside, deeper}));
}

TEST_F(InventoryTest, LwExeTakesTheBrandedCopyOnlyWhenRebrandedAndNotEmpty) {
  fs::path dir = folders_.browserDir(launcher::kSecure);
  fs::path branded = dir / librewolf::kBrandedExe;
  fs::path plain = dir / librewolf::kExe;
  EXPECT_EQ(inv_.lwExe(launcher::kSecure), plain);  // no copy
  testing::writeText(dir, librewolf::kBrandedExe, "");
  branded_ = true;
  EXPECT_EQ(inv_.lwExe(launcher::kSecure), plain);  // empty copy
  testing::writeText(dir, librewolf::kBrandedExe, "binary");
  EXPECT_EQ(inv_.lwExe(launcher::kSecure), branded);
  branded_ = false;
  EXPECT_EQ(inv_.lwExe(launcher::kSecure), plain);  // not (yet) rebranded
}

TEST_F(InventoryTest, KillStaleEndsOnlyTunnelChildrenOfThisInstall) {
  int stale = addProcess(folders_.installDir / kWireproxyExe, {});
  int foreign = addProcess("/usr/bin/" + kWireproxyExe, {});
  killStale(inv_, folders_.installDir);
  EXPECT_FALSE(sim_.alive(stale));
  EXPECT_TRUE(sim_.alive(foreign));
}

}  // namespace
}  // namespace velmora::proc
