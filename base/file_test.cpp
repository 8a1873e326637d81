#include "base/file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

TEST(WriteFileAtomic, WritesSkipsSameBytesAndSetsMode) {
  testing::TempDir dir;
  fs::path p = dir.path() / "store.json";
  auto first = writeFileAtomic(p, "one", {.mode = fs::perms(0600)});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(*readFile(p), "one");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0600));
  auto mtime = fs::last_write_time(p);
  auto again = writeFileAtomic(p, "one");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(fs::last_write_time(p), mtime);
  ASSERT_TRUE(writeFileAtomic(p, "two", {.tmpSuffix = ".brand.tmp"}));
  EXPECT_EQ(*readFile(p), "two");
  EXPECT_FALSE(fs::exists(dir.path() / "store.json.brand.tmp"));
}

TEST(WriteFileAtomic, FailureLeavesTargetAndNoTemporary) {
  testing::TempDir dir;
  fs::path p = dir.path() / "missing-folder" / "x.json";
  EXPECT_FALSE(writeFileAtomic(p, "data"));
  // A target that is a folder cannot be replaced by a file.
  fs::create_directory(dir.path() / "folder");
  EXPECT_FALSE(writeFileAtomic(dir.path() / "folder", "data"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_FALSE(fs::exists(dir.path() / "folder.tmp"));
}

TEST(ReadFile, LimitAndMissing) {
  testing::TempDir dir;
  fs::path p = dir.path() / "f";
  ASSERT_TRUE(writeFileAtomic(p, "12345"));
  EXPECT_EQ(*readFile(p, 5), "12345");
  EXPECT_EQ(readFile(p, 4).error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(readFile(dir.path() / "nope").error().kind(), ErrorKind::kNotFound);
  auto folder = readFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "open " + dir.path().string() + ": not a regular file");
}

}  // namespace
}  // namespace velmora
