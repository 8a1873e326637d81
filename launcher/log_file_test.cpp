/*
 * Checks openLog on real files in a temporary folder: the mark at the start, the size limit, and
 * two launches sharing one log. Most checks go through openAppendClose, which opens the log, adds
 * text and returns the whole file as it then stands on disk.
 */
#include "launcher/log_file.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::launcher {
namespace {
namespace fs = std::filesystem;
const std::string kBom = "\xEF\xBB\xBF";

// Closing before reading matters: the appended text may sit in the stdio buffer until then.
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
  EXPECT_EQ(testing::modeOf(dir.path() / "launcher.log"), testing::expectedMode(fs::perms(0644)));
}

TEST(OpenLog, OldFileWithoutMarkGainsOneInFront) {
  testing::TempDir dir;
  auto p = testing::writeText(dir.path(), "launcher.log", "old\n");
  EXPECT_EQ(openAppendClose(p, "new\n"), kBom + "old\nnew\n");
  // The second opening finds the mark in place and must not add another.
  EXPECT_EQ(openAppendClose(p, "more\n"), kBom + "old\nnew\nmore\n");
}

TEST(OpenLog, SizeLimitIsInclusive) {
  testing::TempDir dir;
  // The mark takes 3 bytes, so this file is exactly kMaxLogBytes long and is kept. The next one is
  // a single byte longer and is started over.
  auto exact = testing::writeText(dir.path(), "a.log", kBom + std::string(kMaxLogBytes - 3, 'x'));
  EXPECT_EQ(openAppendClose(exact, "").size(), kMaxLogBytes);
  auto over = testing::writeText(dir.path(), "b.log", kBom + std::string(kMaxLogBytes - 2, 'x'));
  EXPECT_EQ(openAppendClose(over, "fresh\n"), kBom + "fresh\n");
}

// A second launch opens the log while the running launcher still writes to it: starting
// the file over must not send the running launcher's later lines into a deleted file.
TEST(OpenLog, StartingOverKeepsTheRunningLaunchersLines) {
  testing::TempDir dir;
  fs::path p = dir.path() / "launcher.log";
  std::FILE* running = openLog(p);
  ASSERT_NE(running, nullptr);
  std::string big(kMaxLogBytes, 'x');
  // Together with the mark this passes the limit by 3 bytes, and the flush makes the size visible
  // to the second openLog.
  std::fputs(big.c_str(), running);
  std::fflush(running);
  std::FILE* second = openLog(p);
  ASSERT_NE(second, nullptr);
  std::fputs("second\n", second);
  std::fclose(second);
  // The first handle is in append mode, so its text lands at the new end of the emptied file
  // instead of at its old offset.
  std::fputs("still running\n", running);
  std::fclose(running);
  EXPECT_EQ(*readFile(p), kBom + "second\nstill running\n");
}

TEST(OpenLog, UnopenableGivesNone) {
  testing::TempDir dir;
  // Opening creates the file but not its folder.
  EXPECT_EQ(openLog(dir.path() / "missing" / "launcher.log"), nullptr);
}

}  // namespace
}  // namespace velmora::launcher
