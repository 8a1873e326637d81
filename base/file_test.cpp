#include "base/file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

TEST(ReadFile, LimitAndMissing) {
  testing::TempDir dir;
  const fs::path p = testing::writeText(dir.path(), "f", "12345");
  EXPECT_EQ(*readFile(p, 5), "12345");
  EXPECT_EQ(readFile(p, 4).error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(readFile(dir.path() / "nope").error().kind(), ErrorKind::kNotFound);
  auto folder = readFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "open " + pathToUtf8(dir.path()) + ": not a regular file");
}

}  // namespace
}  // namespace velmora
