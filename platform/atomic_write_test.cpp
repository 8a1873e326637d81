/*
 * Exercises the atomic writer on real files: what it writes, when it skips, what concurrent
 * writers leave and what remains after a step fails. Failures come in through the ops option:
 * FailingFileOps forwards to the real file operations except for the step its Fault names, and
 * wraps each file it creates in FailingFile, which does the same for append, sync and close. The
 * writer's tests end by listing the folder, where a leftover temporary would show as an extra
 * name. The last test covers openFile's exclusive mode instead.
 */
#include "platform/atomic_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "base/file.h"
#include "base/mutex.h"
#include "base/path.h"
#include "platform/file_ops.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// A set, because a directory iterator returns entries in no fixed order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(pathToUtf8(e.path().filename()));
  return out;
}

TEST(WriteFileAtomic, WritesSkipsSameBytesAndSetsMode) {
  testing::TempDir dir;
  fs::path p = dir.path() / "store.json";
  auto first = writeFileAtomic(p, "one", {.mode = fs::perms(0600)});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(*readFile(p), "one");
  EXPECT_EQ(testing::modeOf(p), testing::expectedMode(fs::perms(0600)));
  auto mtime = fs::last_write_time(p);
  // The skip comes before the mode is used, so the default 0644 here does not touch the file's
  // 0600.
  auto again = writeFileAtomic(p, "one");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(fs::last_write_time(p), mtime);
  ASSERT_TRUE(writeFileAtomic(p, "two", {.tmpSuffix = ".brand.tmp", .mode = fs::perms(0755)}));
  EXPECT_EQ(*readFile(p), "two");
  EXPECT_EQ(testing::modeOf(p), testing::expectedMode(fs::perms(0755)));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"store.json"});
}

TEST(WriteFileAtomic, FailureLeavesTargetAndNoTemporary) {
  testing::TempDir dir;
  // The parent folder does not exist and the writer makes none, so this fails at creating the
  // temporary.
  fs::path p = dir.path() / "missing-folder" / "x.json";
  EXPECT_FALSE(writeFileAtomic(p, "data"));
  // A target that is a folder cannot be replaced by a file.
  fs::create_directory(dir.path() / "folder");
  // Here the temporary is created beside the folder and the rename is what fails, so the removal
  // of the temporary is tested too.
  EXPECT_FALSE(writeFileAtomic(dir.path() / "folder", "data"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"folder"});
}

// Two saves of one store at the same time: with a shared temporary name their bytes
// interleave; with one name per write the file always holds one whole payload.
TEST(WriteFileAtomic, ConcurrentWritersLeaveOneWholePayload) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "store.json";
  // The payloads differ in length as well as in content, so a truncated file or one with a longer
  // payload's tail matches neither.
  const std::string a(240000, 'a');
  std::string b(200000, 'b');
  b.front() = '{';
  constexpr int kRounds = 40;
  std::atomic<int> writersLeft = 2;
  std::atomic<int> failures = 0;
  Mutex mu;
  std::string lastError;
  auto writer = [&](const std::string& payload) {
    for (int i = 0; i < kRounds; i++) {
      // With the skip on, a writer that found its own bytes in place would write nothing, and
      // fewer writes would overlap.
      auto written = writeFileAtomic(p, payload, {.skipWhenSame = false});
      if (written) continue;
      failures++;
      MutexLock lock(mu);
      lastError = written.error().message();
    }
    writersLeft--;
  };
  int mixed = 0;
  // A thread copies its arguments, so std::cref hands over the payload itself; both strings are
  // declared earlier and outlive the threads.
  std::jthread first(writer, std::cref(a));
  std::jthread second(writer, std::cref(b));
  // Reads for as long as a writer runs. A failed read is not counted as mixed, since the file may
  // not exist yet at the start.
  while (writersLeft > 0) {
    auto seen = readFile(p);
    if (seen && *seen != a && *seen != b) mixed++;
  }
  first.join();
  second.join();
  EXPECT_EQ(failures, 0) << lastError;
  EXPECT_EQ(mixed, 0) << "a reader saw a file that is neither payload";
  auto last = readFile(p);
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == a || *last == b);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"store.json"});
}

// The step that fails. kDiskFull refuses the whole append, while kShortWrite leaves part of the
// data in the file first.
enum class Fault { kCreate, kShortWrite, kDiskFull, kSync, kClose, kRename };

// Made from a system error code, so the message holds the system's text for it, which the failure
// table below searches for.
Error injected(const std::string& context, std::errc code) {
  return fsError(context, std::make_error_code(code));
}

// Wraps a real file and fails one step on demand.
class FailingFile final : public WritableFile {
 public:
  FailingFile(std::unique_ptr<WritableFile> real, Fault fault, fs::path path)
      : real_(std::move(real)), fault_(fault), path_(std::move(path)) {}

  Status append(std::string_view data) override {
    if (fault_ == Fault::kDiskFull)
      return fail(injected("write " + pathToUtf8(path_), std::errc::no_space_on_device));
    if (fault_ == Fault::kShortWrite) {
      // Half of the data reaches the real file, 50000 of the 100000 bytes in the test below, so
      // the temporary is left incomplete rather than empty.
      if (auto s = real_->append(data.substr(0, data.size() / 2)); !s) return s;
      return fail(injected("write " + pathToUtf8(path_), std::errc::no_space_on_device));
    }
    return real_->append(data);
  }
  Status sync() override {
    if (fault_ == Fault::kSync) return fail(injected("sync " + pathToUtf8(path_), std::errc::io_error));
    return real_->sync();
  }
  Status close() override {
    // The real file is closed even when an error is to be reported, so no handle is still open
    // when the writer removes the temporary.
    Status closed = real_->close();
    if (fault_ == Fault::kClose) return fail(injected("close " + pathToUtf8(path_), std::errc::io_error));
    return closed;
  }

 private:
  std::unique_ptr<WritableFile> real_;
  const Fault fault_;
  const fs::path path_;
};

// The real file operations with one of them failing, like a disk that fills up.
class FailingFileOps final : public FileOps {
 public:
  explicit FailingFileOps(Fault fault) : fault_(fault) {}

  Result<std::unique_ptr<WritableFile>> createExclusive(const fs::path& path, fs::perms mode) override {
    if (fault_ == Fault::kCreate)
      return fail(injected("create " + pathToUtf8(path), std::errc::no_space_on_device));
    auto real = realFileOps().createExclusive(path, mode);
    // A real failure passes through unchanged, so the writer still sees kExists for a name clash
    // and tries another name.
    if (!real) return real;
    return std::unique_ptr<WritableFile>(std::make_unique<FailingFile>(std::move(*real), fault_, path));
  }
  Status rename(const fs::path& from, const fs::path& to) override {
    if (fault_ == Fault::kRename)
      return fail(injected("rename " + pathToUtf8(from), std::errc::cross_device_link));
    return realFileOps().rename(from, to);
  }
  // Has no fault of its own, so a temporary left in the folder means that the writer did not
  // remove it.
  void remove(const fs::path& path) override { realFileOps().remove(path); }
  Status syncFolder(const fs::path& folder) override { return realFileOps().syncFolder(folder); }

 private:
  const Fault fault_;
};

TEST(WriteFileAtomic, AFailedStepKeepsTheOldFileAndReturnsTheError) {
  struct Case {
    const char* what;
    Fault fault;
    const char* message;
  } cases[] = {
      {"no temporary", Fault::kCreate, "No space left on device"},
      {"short write", Fault::kShortWrite, "No space left on device"},
      {"full disk", Fault::kDiskFull, "No space left on device"},
      {"failed sync", Fault::kSync, "sync "},
      {"failed close", Fault::kClose, "close "},
      {"failed rename", Fault::kRename, "Invalid cross-device link"},
  };
  const std::string replacement(100000, 'n');
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path p = dir.path() / "store.json";
    ASSERT_TRUE(writeFileAtomic(p, "old content", {.mode = fs::perms(0600)}));
    FailingFileOps ops(c.fault);
    auto written = writeFileAtomic(p, replacement, {.ops = &ops});
    ASSERT_FALSE(written) << c.what;
    EXPECT_NE(written.error().message().find(c.message), std::string::npos)
        << c.what << ": " << written.error().message();
    // The dot after the target's name shows that the error names the temporary, which is the
    // target's path plus a dot, random hex and the suffix.
    EXPECT_NE(written.error().message().find("store.json."), std::string::npos)
        << c.what << ": the message names the file: " << written.error().message();
    EXPECT_EQ(*readFile(p), "old content") << c.what;
    EXPECT_EQ(testing::modeOf(p), testing::expectedMode(fs::perms(0600))) << c.what;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"store.json"}) << c.what << ": no temporary is left";
  }
}

TEST(WriteFileAtomic, AWriteThatNeedNotLastSkipsTheSyncButStillReplacesWhole) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "port";
  ASSERT_TRUE(writeFileAtomic(p, "old"));
  FailingFileOps ops(Fault::kSync);  // a sync would fail the write
  // With durable off the writer never calls sync on the file, the one step that would fail here.
  ASSERT_TRUE(writeFileAtomic(p, "41234 token", {.durable = false, .ops = &ops}));
  EXPECT_EQ(*readFile(p), "41234 token");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"port"});
}

// "x" creates the file or fails, never truncating one that is there (uploads reserve
// their names this way).
TEST(OpenFile, ExclusiveModeNeverOpensAnExistingFile) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "name.mp4";
  std::FILE* f = openFile(p, "wbx");
  ASSERT_NE(f, nullptr);
  std::fputs("first", f);
  std::fclose(f);
  // Cleared so that an EEXIST seen below can only come from the second open.
  errno = 0;
  EXPECT_EQ(openFile(p, "wbx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(p).value_or(""), "first");
}

}  // namespace
}  // namespace velmora
