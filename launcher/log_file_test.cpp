#include "launcher/log_file.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/testing/temp_dir.h"

namespace velmora::launcher {
namespace {
namespace fs = std::filesystem;
const std::string kBom = "\xEF\xBB\xBF";

std::string openAppendClose(const fs::path& p, const std::string& line) {
  std::FILE* f = openLog(p);
  EXPECT_NE(f, nullptr);
  std::fputs(line.c_str(), f);
  std::fclose(f);
  return *readFile(p);
}

TEST(OpenLog, NewFileStartsWithMark) {
  testing::TempDir dir;
  EXPECT_EQ(openAppendClose(dir.path() / "launcher.log", "a\n"), kBom + "a\n");
  EXPECT_EQ(fs::status(dir.path() / "launcher.log").permissions() & fs::perms::all, fs::perms(0644));
}

TEST(OpenLog, OldFileWithoutMarkGainsOneInFront) {
  testing::TempDir dir;
  auto p = testing::writeText(dir.path(), "launcher.log", "old\n");
  EXPECT_EQ(openAppendClose(p, "new\n"), kBom + "old\nnew\n");
  EXPECT_EQ(openAppendClose(p, "more\n"), kBom + "old\nnew\nmore\n");
}

TEST(OpenLog, SizeLimitIsInclusive) {
  testing::TempDir dir;
  auto exact = testing::writeText(dir.path(), "a.log", kBom + std::string(kMaxLogBytes - 3, 'x'));
  EXPECT_EQ(openAppendClose(exact, "").size(), kMaxLogBytes);
  auto over = testing::writeText(dir.path(), "b.log", kBom + std::string(kMaxLogBytes - 2, 'x'));
  EXPECT_EQ(openAppendClose(over, "fresh\n"), kBom + "fresh\n");
}

TEST(OpenLog, UnopenableGivesNone) {
  testing::TempDir dir;
  EXPECT_EQ(openLog(dir.path() / "missing" / "launcher.log"), nullptr);
}

}  // namespace
}  // namespace velmora::launcher
