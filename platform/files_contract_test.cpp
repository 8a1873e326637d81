// What every platform's file floors promise: mapped files, file readers, the no-follow
// open, and the facts about this process and user.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/find_program.h"
#include "platform/mapped_file.h"
#include "platform/no_follow_open.h"
#include "platform/send_file.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;

// Written through the path itself, so non-ASCII names reach the system as they are.
fs::path write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

TEST(MappedFileContract, MapsTheWholeFileAndMovesItsView) {
  testing::TempDir dir;
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7);
  fs::path file = write(dir.path() / u8"arhiiv Jüri.zip", bytes);
  auto mapped = MappedFile::open(file);
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(mapped->bytes(), bytes);
  MappedFile moved = std::move(*mapped);
  EXPECT_TRUE(mapped->bytes().empty());
  EXPECT_EQ(moved.bytes(), bytes);

  auto empty = MappedFile::open(write(dir.path() / "empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());
  auto missing = MappedFile::open(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
}

TEST(FileReaderContract, ReadsAtOffsetsAndRefusesWhatIsNoFile) {
  testing::TempDir dir;
  fs::path file = write(dir.path() / u8"kaust" / u8"lugu ü.txt", "0123456789");
  auto r = openFileReader(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->size(), 10u);
  EXPECT_GT((*r)->modTime().time_since_epoch().count(), 0);
  char buf[4];
  auto n = (*r)->readAt(buf, sizeof buf, 8);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "89");
  auto end = (*r)->readAt(buf, sizeof buf, 10);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);

  auto folder = openFileReader(dir.path() / u8"kaust");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), ErrorKind::kInvalid);
  auto missing = openFileReader(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);

  auto below = openFileReaderNoFollow(dir.path(), fs::path(u8"kaust") / u8"lugu ü.txt");
  ASSERT_TRUE(below) << below.error().message();
  EXPECT_EQ((*below)->size(), 10u);
  for (const fs::path& bad : {fs::path("kaust") / ".." / "x", fs::path(), fs::path("kaust")}) {
    auto refused = openFileReaderNoFollow(dir.path(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind(), ErrorKind::kInvalid) << bad;
  }
}

TEST(SystemContract, KnowsThisProgramAndItsUser) {
  fs::path self = executablePath();
  EXPECT_TRUE(fs::is_regular_file(self)) << self;
  EXPECT_EQ(self.filename(), fs::path(exeName("platform_test")));
  EXPECT_EQ(longPath(self), self);
  testing::TempDir dir;
  EXPECT_EQ(longPath(dir.path() / "missing"), dir.path() / "missing") << "a path that cannot be read stays";
  UserFolders f = userFolders();
  EXPECT_TRUE(fs::is_directory(f.home)) << f.home;
  EXPECT_FALSE(f.localAppData.empty());
  EXPECT_FALSE(f.downloads.empty());
  EXPECT_FALSE(hostName().empty());
  bool hasPath = false;
  for (const std::string& e : environment()) {
    hasPath = hasPath || e.starts_with("PATH=") || e.starts_with("Path=");
  }
  EXPECT_TRUE(hasPath);
  EXPECT_TRUE(findProgram("velmora-no-such-program").empty());
}

}  // namespace
}  // namespace velmora::platform
