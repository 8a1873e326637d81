#include "platform/no_follow_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;

TEST(NoFollowOpen, OpensRegularFilesAndRefusesEveryLinkBelowTheBase) {
  velmora::testing::TempDir tmp;
  fs::path base = tmp.path() / "base";
  velmora::testing::writeText(base / "sub", "file.txt", "text");
  velmora::testing::writeText(tmp.path(), "outside.txt", "secret");
  fs::create_symlink(tmp.path() / "outside.txt", base / "link.txt");
  fs::create_symlink(base / "sub", base / "linkdir");
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  // A link to the base itself is followed: only what lies below it is checked.
  fs::create_symlink(base, tmp.path() / "alias");

  auto ok = openFileReaderNoFollow(tmp.path() / "alias", "sub/file.txt");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)->size(), 4u);

  const std::pair<const char*, ErrorKind> refused[] = {
      {"link.txt", ErrorKind::kInvalid},
      {"linkdir/file.txt", ErrorKind::kInvalid},
      {"fifo", ErrorKind::kInvalid},
      {"sub", ErrorKind::kInvalid},
      {"sub/missing.txt", ErrorKind::kNotFound},
      {"sub/file.txt/x", ErrorKind::kInvalid},
      {"../outside.txt", ErrorKind::kInvalid},
      {"", ErrorKind::kInvalid},
  };
  for (const auto& [rel, kind] : refused) {
    auto r = openFileReaderNoFollow(base, rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().kind(), kind) << rel << ": " << r.error().message();
  }
}

TEST(NoFollowOpen, AResolvedPathOpensOnlyWithNoLinkAnywhere) {
  velmora::testing::TempDir tmp;
  fs::path base = tmp.path() / "base";
  velmora::testing::writeText(base / "sub", "file.txt", "text");
  fs::create_symlink(base / "sub" / "file.txt", base / "link.txt");
  fs::create_symlink(base, tmp.path() / "alias");
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);

  auto ok = openFileReaderNoLinks(base / "sub" / "file.txt");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)->size(), 4u);
  const std::pair<fs::path, ErrorKind> refused[] = {
      {base / "link.txt", ErrorKind::kInvalid},
      {tmp.path() / "alias" / "sub" / "file.txt", ErrorKind::kInvalid},  // a link above, too
      {base / "fifo", ErrorKind::kInvalid},
      {base / "sub", ErrorKind::kInvalid},
      {base / "sub" / "file.txt" / "x", ErrorKind::kInvalid},
      {base / "missing.txt", ErrorKind::kNotFound},
      {"relative/file.txt", ErrorKind::kInvalid},
  };
  for (const auto& [path, kind] : refused) {
    auto r = openFileReaderNoLinks(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind(), kind) << path << ": " << r.error().message();
  }
}

}  // namespace
}  // namespace velmora::platform
