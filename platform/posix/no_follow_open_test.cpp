/*
 * Builds a small tree with links, a FIFO and a folder, then opens paths below a base through
 * openFileReaderNoFollow. One plain file must open even when the base is reached through a link;
 * the table lists paths that must be refused, each with its error kind.
 */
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
  // Nobody writes to this FIFO, so an open that waits for a writer would hang the test.
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  // A link to the base itself is followed: only what lies below it is checked.
  fs::create_symlink(base, tmp.path() / "alias");

  auto ok = openFileReaderNoFollow(tmp.path() / "alias", "sub/file.txt");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)->size(), 4u);

  // A missing file keeps its own kind, kNotFound. Going below file.txt fails because a file stands
  // where a folder is needed, and that counts as kInvalid like a link.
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

}  // namespace
}  // namespace velmora::platform
