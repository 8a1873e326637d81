/*
 * Checks the migration on real temporary folders, from the text and path helpers up to whole runs
 * of migrateLegacy. Layout builds a set of old and new folders under one temporary directory, and
 * each test fills only the parts it needs. The last test needs a second file system to reach the
 * copying branch of moveTree and skips itself without one.
 */
#include "launcher/migrate.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "launcher/migrate.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::launcher {
namespace {
namespace fs = std::filesystem;
using testing::writeText;

TEST(ReplaceFold, IgnoresCaseLeftToRightWithoutOverlap) {
  // The match ignores case, but the inserted text keeps the case of the new path, so
  // "APPDATA\local" comes out as "AppData\Local".
  EXPECT_EQ(replaceFold("C:\\Users\\a\\APPDATA\\local\\tassiro\\x", "\\AppData\\Local\\Tassiro",
                        "\\AppData\\Local\\Velmora"),
            "C:\\Users\\a\\AppData\\Local\\Velmora\\x");
  // The match at 0 uses up two letters and the scan goes on at 2, where a single "a" is too short
  // to match: "b" plus "a".
  EXPECT_EQ(replaceFold("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceFold("text", "", "x"), "text");
}

TEST(SamePathFold, CleansAndIgnoresCase) {
  EXPECT_TRUE(samePathFold("/home/u/.local/share/Tassiro", "/home/u/.local/share/./tassiro/"));
  EXPECT_TRUE(samePathFold("/a/b/../Tassiro", "/a/TASSIRO"));
  EXPECT_FALSE(samePathFold("/a/Tassiro", "/a/Velmora"));
}

TEST(RewritePaths, AllThreeFormsOfEveryPair) {
  testing::TempDir dir;
  // Inside the raw string the backslashes of "a" are doubled in the file as well, "b" has forward
  // slashes, and "c", from an ordinary literal, ends up with single backslashes. That gives one
  // value for each pass of rewritePaths.
  auto p =
      writeText(dir.path(), "media.json",
                R"({"a":"C:\\Users\\u\\appdata\\LOCAL\\Tassiro\\x","b":"C:/Users/u/Videos/Tassiro/v.mp4",)"
                "\"c\":\"C:\\Users\\u\\Downloads\\Tassiro\"}");
  ASSERT_TRUE(rewritePaths(p, windowsLegacyPathPairs()));
  EXPECT_EQ(*readFile(p),
            R"({"a":"C:\\Users\\u\\AppData\\Local\\Velmora\\x","b":"C:/Users/u/Videos/Velmora/v.mp4",)"
            "\"c\":\"C:\\Users\\u\\Downloads\\Velmora\"}");
  EXPECT_FALSE(rewritePaths(p, windowsLegacyPathPairs())) << "nothing left to change";
  EXPECT_FALSE(rewritePaths(dir.path() / "missing.json", windowsLegacyPathPairs()));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "media.json") << "no temporary file left behind";
  }
}

// dir has to stay the first member: the other paths are initialised from it, in order of
// declaration.
struct Layout {
  testing::TempDir dir;
  fs::path local = dir.path() / "share";
  fs::path home = dir.path() / "home";
  fs::path install = dir.path() / "install";
  LegacyFolders folders() const {
    return {local / "Tassiro", local / "Velmora", local / "Programs" / "Tassiro", install, home};
  }
};

TEST(MigrateLegacy, NothingOldMeansFalseAndNoWrites) {
  Layout l;
  fs::create_directories(l.install);
  EXPECT_FALSE(migrateLegacy(l.folders()));
  EXPECT_FALSE(fs::exists(l.local / "Velmora"));
}

TEST(MigrateLegacy, MovesDataRewritesProfilesAndMergesKeepingNewer) {
  Layout l;
  fs::create_directories(l.install);
  writeText(l.local / "Tassiro", "speeddial.json", "[\"" + pathToUtf8(l.local / "Tassiro") + "/x\"]");
  // The upper-case folder name checks that the rewriting inside a profile ignores case too.
  writeText(l.local / "Tassiro", "profiles/turvaline/prefs.js",
            "user_pref(\"a\", \"" + pathToUtf8(l.local / "TASSIRO") + "/p\");");
  writeText(l.local / "Tassiro", "profiles/turvaline/addonStartup.json.lz4", "x");
  writeText(l.local / "Tassiro", "both.txt", "old");
  // A data folder that already exists rules out a plain rename and forces the merge, where
  // both.txt collides and the destination's copy must survive.
  writeText(l.local / "Velmora", "both.txt", "new");
  writeText(l.home / "Videos" / "Tassiro", "clip.mp4", "v");
  writeText(l.local / "Programs" / "Tassiro", "wireproxy.conf", "conf");

  ASSERT_TRUE(migrateLegacy(l.folders()));
  fs::path data = l.local / "Velmora";
  EXPECT_FALSE(fs::exists(l.local / "Tassiro"));
  EXPECT_EQ(*readFile(data / "both.txt"), "new") << "the new version wins the merge";
  EXPECT_EQ(*readFile(data / "speeddial.json"), "[\"" + pathToUtf8(data) + "/x\"]");
  EXPECT_EQ(*readFile(data / "profiles/turvaline/prefs.js"),
            "user_pref(\"a\", \"" + pathToUtf8(data) + "/p\");");
  EXPECT_FALSE(fs::exists(data / "profiles/turvaline/addonStartup.json.lz4"));
  EXPECT_EQ(*readFile(l.home / "Videos" / "Velmora" / "clip.mp4"), "v");
  EXPECT_EQ(*readFile(l.install / "wireproxy.conf"), "conf");
}

TEST(MigrateLegacy, ExistingTunnelConfigIsNeverReplaced) {
  Layout l;
  writeText(l.install, "wireproxy.conf", "mine");
  writeText(l.local / "Programs" / "Tassiro", "wireproxy.conf", "old");
  // The result is false because a configuration that was not copied does not count as migrated,
  // and nothing else is old here.
  EXPECT_FALSE(migrateLegacy(l.folders()));
  EXPECT_EQ(*readFile(l.install / "wireproxy.conf"), "mine");
}

// On a file system that respects case, VELMORA does not exist, so without the case-blind
// comparison the folder would be renamed and this test would fail.
TEST(MigrateLegacy, FoldersDifferingOnlyInCaseAreTheSame) {
  Layout l;
  writeText(l.local / "velmora", "a.json", "{}");
  LegacyFolders f = l.folders();
  f.oldData = l.local / "velmora";
  f.newData = l.local / "VELMORA";
  EXPECT_FALSE(migrateLegacy(f));
  EXPECT_TRUE(fs::exists(l.local / "velmora" / "a.json"));
}

// Across volumes the tree is copied; a failed copy keeps the whole source.
TEST(MoveTree, CopyAcrossVolumesDeletesSourceOnlyWhenComplete) {
  Layout l;
  // /dev/shm is usually a tmpfs of its own, so renaming from there to the temporary directory
  // fails and the copy takes over. The random suffix keeps parallel runs apart.
  fs::path other = fs::path("/dev/shm") / ("velmora-test-" + crypto::randomHex(6));
  if (!fs::is_directory("/dev/shm") || testing::sameFileSystem("/dev/shm", l.dir.path())) {
    GTEST_SKIP() << "no second file system here";
  }
  writeText(other, "src/a/one.txt", "1");
  writeText(other, "src/two.txt", std::string(100000, 'x'));
  ASSERT_TRUE(moveTree(other / "src", l.dir.path() / "dst"));
  EXPECT_EQ(*readFile(l.dir.path() / "dst/a/one.txt"), "1");
  EXPECT_EQ(readFile(l.dir.path() / "dst/two.txt")->size(), 100000u);
  EXPECT_FALSE(fs::exists(other / "src"));

  writeText(other, "bad/ok.txt", "ok");
  // A pipe is neither a folder nor a regular file, so copy_file refuses it. The error ends the
  // walk, whether or not ok.txt was copied before, and moveTree returns without deleting the
  // source.
  ASSERT_TRUE(testing::makeFifo(other / "bad" / "pipe"));  // cannot be copied
  EXPECT_FALSE(moveTree(other / "bad", l.dir.path() / "dst2"));
  EXPECT_TRUE(fs::exists(other / "bad" / "ok.txt")) << "source kept after a failed copy";
  for (const auto& e : fs::recursive_directory_iterator(l.dir.path() / "dst2")) {
    EXPECT_NE(e.path().extension(), ".tmp") << "no temporary file left behind";
  }
  // This folder lies outside Layout's temporary directory, so it has to be removed by hand.
  fs::remove_all(other);
}

}  // namespace
}  // namespace velmora::launcher
