// Uploads: safe names, free names under concurrency, streaming to disk and every way out
// leaving nothing behind.
#include "launcher/media/uploads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "launcher/media/testing/library_fixture.h"
#include "tests/support/processes.h"

namespace velmora::media {
namespace {
namespace fs = std::filesystem;
using testing::LibraryFixture;

// The error code turns a folder that cannot be opened into an empty list instead of an exception.
// Sorting is needed because directory order is unspecified.
std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A body of total bytes in pieces; fails with "connection reset" after failAfter bytes.
Media::ReadFn body(uint64_t total, uint64_t failAfter = UINT64_MAX) {
  // Copies of the closure share this position, so a body is good for one pass.
  auto sent = std::make_shared<uint64_t>(0);
  return [=](char* buf, size_t max) -> Result<size_t> {
    // The check looks at bytes already handed out, so the cut is not exact: body(900, 600) read
    // through a 512-byte buffer gives 512, then 388, and fails on the third call, before the
    // zero-length read that would mark a complete body.
    if (*sent >= failAfter) return fail("read tcp: connection reset by peer");
    size_t n = static_cast<size_t>(std::min<uint64_t>(max, total - *sent));
    std::fill_n(buf, n, 'v');
    *sent += n;
    return n;
  };
}

// COM1.backup.mkv gains its underscore because the device name is judged up to the first dot, not
// by the stem COM1.backup. In the case with 149 letters the stem has 151 characters; the cut to
// 150 leaves a space at its end, so trimming has to follow the cut.
TEST(UploadNames, CleanedAsAWindowsFolderNeedsThem) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"..\\..\\evil.mp4", "evil.mp4"},
      {"/etc/passwd/clip.webm", "clip.webm"},
      {"con.mp4", "_con.mp4"},
      {"COM1.backup.mkv", "_COM1.backup.mkv"},
      {"lpt9.mp3", "_lpt9.mp3"},
      {"com0.mp4", "com0.mp4"},
      {"console.mp4", "console.mp4"},
      {"a:b?.mp4", "a_b_.mp4"},
      {"x<y>\"z|*.mp4", "x_y__z__.mp4"},
      {"evil\xE2\x80\xAEgpj.mp4", "evilgpj.mp4"},                // right-to-left override
      {"soft\xC2\xADhy\xEF\xBB\xBFphen.mp4", "softhyphen.mp4"},  // soft hyphen, BOM
      {"tab\there\x01.mp4", "tabhere.mp4"},
      {" .hidden.mp4 ", "hidden.mp4"},
      {"trailing.mp4. . ", "trailing.mp4"},
      {std::string(160, 'a') + ".mp4", std::string(150, 'a') + ".mp4"},
      {std::string(149, 'a') + " b.mp4", std::string(149, 'a') + ".mp4"},  // cut, then trimmed
      {"J\xC3\xBC"
       "ri.mp4",
       "J\xC3\xBC"
       "ri.mp4"},
  };
  for (const auto& c : cases) {
    auto got = safeUploadName(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // These lack a usable stem or extension once cleaned: "x." loses its dot, "dir/" has an empty
  // last part, and "abcdefghijklm" has 13 letters, more than kExtBytes.
  for (std::string bad : {"movie", ".mp4", "", "...", "x.", "name.abcdefghijklm", "dir/"}) {
    auto got = safeUploadName(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "bad file name");
  }
}

TEST(UploadNames, ConcurrentReservationsGetDistinctNames) {
  velmora::testing::TempDir tmp;
  std::vector<std::string> got(16);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < got.size(); i++) {
      // The threads write to separate elements, so no lock is needed. They are joined at the end
      // of the inner block, before got is read.
      threads.emplace_back([&, i] {
        auto p = reserve(tmp.path(), "clip.mp4");
        // A failed reservation leaves an empty string: two of them show up as a duplicate, a
        // single one as a file count below 16.
        if (p) got[i] = p->filename().string();
      });
    }
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << "a name was handed out twice";
  EXPECT_EQ(folderNames(tmp.path()).size(), 16u);
  EXPECT_TRUE(fs::exists(tmp.path() / "clip.mp4"));
  EXPECT_TRUE(fs::exists(tmp.path() / "clip (16).mp4"));
}

TEST(Uploads, StoredUnderAFreeNameAndListedAsUploads) {
  LibraryFixture f;
  auto m = f.video();
  std::vector<std::pair<std::string, std::string>> saved(6);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < saved.size(); i++) {
      threads.emplace_back([&, i] {
        auto r = m->SaveUpload("clip.mp4", body(100000 + i));
        ASSERT_TRUE(r) << r.error().message();
        saved[i] = *r;
      });
    }
  }
  // Which thread gets which name is left to chance, so the names are compared as a set. A name
  // given out twice would collapse into one entry and fail the comparison.
  std::set<std::string> stored;
  for (const auto& [id, name] : saved) stored.insert(name);
  EXPECT_EQ(stored, (std::set<std::string>{"clip.mp4", "clip (2).mp4", "clip (3).mp4", "clip (4).mp4",
                                           "clip (5).mp4", "clip (6).mp4"}));
  auto items = m->ListCached(false);
  ASSERT_EQ(items.size(), 6u);
  for (const auto& i : items) {
    EXPECT_EQ(i.Lib, "Uploads");
    EXPECT_EQ(i.Folder, "Velmora");
  }
  auto resolved = m->Resolve(saved[0].first);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->filename().string(), saved[0].second);
}

TEST(Uploads, EveryFailureLeavesNothingBehind) {
  LibraryFixture f;
  f.uploadLimit = 1000;
  auto m = f.video();
  struct Case {
    std::string name;
    Media::ReadFn body;
    std::string error;
  } cases[] = {
      {"notes.txt", body(10), "not a media file"},
      {"movie", body(10), "bad file name"},
      {"clip.mp4", body(0), "empty file"},
      {"clip.mp4", body(1001), "file too large"},
      {"clip.mp4", body(900, 600), "read tcp: connection reset by peer"},
  };
  for (auto& c : cases) {
    auto r = m->SaveUpload(c.name, c.body);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_THAT(folderNames(f.uploads()), ::testing::IsEmpty()) << c.error;
  }
  // The limit is inclusive: 1001 bytes failed above and 1000 pass. Getting the plain name also
  // shows that the failed uploads of clip.mp4 gave their reservation back; otherwise this one
  // would be "clip (2).mp4".
  auto ok = m->SaveUpload("clip.mp4", body(1000));
  ASSERT_TRUE(ok) << "exactly at the limit";
  EXPECT_EQ(fs::file_size(f.uploads() / "clip.mp4"), 1000u);
}

TEST(Uploads, StalePartFilesAreRemovedWhenTheLibraryStarts) {
  LibraryFixture f;
  // The files are planted before f.video() because the clean-up happens when the library starts.
  // Only a name with both the prefix and the .part ending is removed, so .upload-notes.txt stays.
  testing::makeFile(f.uploads() / ".upload-0123abcd.part", std::string(4096, 'p'));
  testing::makeFile(f.uploads() / "kept.mp4");
  testing::makeFile(f.uploads() / ".upload-notes.txt");
  auto m = f.video();
  EXPECT_EQ(folderNames(f.uploads()), (std::vector<std::string>{".upload-notes.txt", "kept.mp4"}));
  // Only the video library has an upload folder.
  testing::makeFile(f.uploads() / ".upload-ffff.part");
  auto music = f.library("music");
  EXPECT_TRUE(fs::exists(f.uploads() / ".upload-ffff.part"));
}

// Runs inside a mount namespace whose temporary folder is a 1 MiB tmpfs (see below).
TEST(Uploads, FullDiskInner) {
  if (std::getenv("VELMORA_MEDIA_TMPFS") == nullptr) GTEST_SKIP() << "run by FullDiskFailsCleanly";
  LibraryFixture f;
  auto m = f.video();
  // 4 MiB cannot fit the 1 MiB file system, so the write fails in the middle of the stream, after
  // the file name was accepted.
  auto r = m->SaveUpload("big.mp4", body(4 << 20));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), ::testing::HasSubstr("No space left on device"));
  EXPECT_THAT(folderNames(f.uploads()), ::testing::IsEmpty());
  EXPECT_TRUE(m->SaveUpload("small.mp4", body(1000))) << "the space came back";
}

TEST(Uploads, FullDiskFailsCleanly) {
  const char* bin = std::getenv("VELMORA_BIN");
  if (bin == nullptr || !velmora::testing::haveTool("unshare")) GTEST_SKIP() << "needs ctest and unshare";
  velmora::testing::TempDir tmp;
  std::string dir = tmp.path().string();
  // unshare -m gives the shell its own mount namespace, so the tmpfs is not seen outside it and
  // goes away with the process. TMPDIR sends the inner test's temporary folders there, and
  // VELMORA_MEDIA_TMPFS lifts its skip.
  std::string cmd = "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs " + dir + " && TMPDIR=" + dir +
                    " VELMORA_MEDIA_TMPFS=1 exec " + std::string(bin) +
                    "/media_test --gtest_filter=Uploads.FullDiskInner' 2>&1";
  auto run = velmora::testing::runCommand(cmd);
  if (run.output.find("Operation not permitted") != std::string::npos) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  // The exit status is zero for a skipped test too, so the output must also show that one test
  // really passed.
  EXPECT_THAT(run.output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << run.output;
}

}  // namespace
}  // namespace velmora::media
