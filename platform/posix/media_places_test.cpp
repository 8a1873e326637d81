// The folder facts the media libraries rely on: XDG user dirs, status that does not follow
// links, folder scans, and the one-dialog-at-a-time rule of the folder chooser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>

#include "platform/file_info.h"
#include "platform/known_folders.h"
#include "platform/posix/user_dirs.h"
#include "platform/sim/sim_folder_picker.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// $HOME is replaced by the home passed in, and an absolute path is taken as it stands. A relative
// value gives no result, just like a key that is absent.
TEST(UserDirs, ReadsHomeRelativeAndAbsoluteEntries) {
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_VIDEOS_DIR=\"$HOME/Filmid\"\n"
      "XDG_MUSIC_DIR=\"/srv/muusika\"\n"
      "XDG_PICTURES_DIR=\"relative/pildid\"\n";
  EXPECT_EQ(xdg::userDir(text, "XDG_VIDEOS_DIR", "/home/ann"), fs::path("/home/ann/Filmid"));
  EXPECT_EQ(xdg::userDir(text, "XDG_MUSIC_DIR", "/home/ann"), fs::path("/srv/muusika"));
  EXPECT_EQ(xdg::userDir(text, "XDG_PICTURES_DIR", "/home/ann"), std::nullopt);
  EXPECT_EQ(xdg::userDir(text, "XDG_DOCUMENTS_DIR", "/home/ann"), std::nullopt);
}

TEST(KnownFolder, FallsBackToHomeJoinedWithTheName) {
  testing::TempDir home;
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  // The config folder holds no user-dirs.dirs yet, so the name is simply joined to the home.
  EXPECT_EQ(knownFolder("Videos", home.path()), home.path() / "Videos");
  testing::writeText(home.path() / "config", "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/a/../Filmid\"\n");
  // The a/.. part is resolved in the text of the path; no folder a exists on disk.
  EXPECT_EQ(knownFolder("Videos", home.path()), home.path() / "Filmid");
  // The file is there now but has no entry for this name, so the fallback applies again.
  EXPECT_EQ(knownFolder("Elsewhere", home.path()), home.path() / "Elsewhere");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RemovableDrive, AnOrdinaryOrMissingFolderIsNot) {
  testing::TempDir dir;
  EXPECT_FALSE(removableDrive(dir.path() / "missing"));
  // An existing folder on a kernel file system, with no drive behind it.
  EXPECT_FALSE(removableDrive("/proc"));
}

TEST(FileStatus, ALinksStatusIsItsOwnAndAScanReadsOnlyTheSizesAsked) {
  testing::TempDir dir;
  fs::path file = testing::writeText(dir.path(), "a.mp4", "12345");
  testing::writeText(dir.path(), "b.txt", "123");
  fs::create_symlink(file, dir.path() / "link.mp4");
  fs::create_directories(dir.path() / "sub");

  // The plain file comes first: its time stamp is compared with the scan's result further down.
  auto info = fileInfoNoFollow(file);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->regular);
  EXPECT_EQ(info->size, 5u);
  EXPECT_GT(info->mtimeNs, 0);
  auto link = fileInfoNoFollow(dir.path() / "link.mp4");
  ASSERT_TRUE(link);
  // The target is a regular file, so following the link would give true here.
  EXPECT_FALSE(link->regular);
  EXPECT_TRUE(fileInfoNoFollow(dir.path())->folder);
  EXPECT_EQ(fileInfoNoFollow(dir.path() / "none").error().kind(), ErrorKind::kNotFound);

  // The callback picks the names whose size is wanted. It says yes to link.mp4 too, yet that entry
  // stays without a size because it is not a regular file.
  auto entries = scanFolder(dir.path(), [](std::string_view name) { return name.ends_with(".mp4"); });
  ASSERT_TRUE(entries);
  std::map<std::string, FolderEntry> byName;
  // Keyed by name, so the checks do not depend on the order in which the folder is read.
  for (auto& e : *entries) byName[e.name] = e;
  // Two files, the link and the subfolder; the entries for the folder itself and its parent must
  // not appear.
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_TRUE(byName["a.mp4"].sized);
  EXPECT_EQ(byName["a.mp4"].info.size, 5u);
  EXPECT_EQ(byName["a.mp4"].info.mtimeNs, info->mtimeNs);
  EXPECT_TRUE(byName["b.txt"].info.regular);
  EXPECT_FALSE(byName["b.txt"].sized) << "not asked for";
  EXPECT_FALSE(byName["link.mp4"].info.regular) << "a link is no plain file";
  EXPECT_FALSE(byName["link.mp4"].sized);
  EXPECT_TRUE(byName["sub"].info.folder);
  EXPECT_FALSE(scanFolder(dir.path() / "none", [](std::string_view) { return true; }));
  EXPECT_FALSE(scanFolder(file, [](std::string_view) { return true; })) << "a file is no folder";
}

TEST(FolderPicker, OnlyOneDialogAtATime) {
  SimFolderPicker picker;
  picker.scriptAnswers({std::string("/chosen")});
  // Keeps the first dialog open until release(), so the second call is sure to overlap it.
  picker.hold();
  auto first = std::async(std::launch::async, [&] { return picker.pick("Choose", "/start"); });
  // Without this wait the second pick() could come first and take the scripted answer itself.
  ASSERT_TRUE(picker.waitOpen(5s));
  // Must fail at once instead of queueing behind the open dialog, which is released only
  // afterwards.
  auto second = picker.pick("Choose", "");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "a folder dialog is already open");
  picker.release();
  EXPECT_EQ(first.get().value_or(""), "/chosen");
  // The single scripted answer is used up, and a pick without one counts as cancelled. This also
  // shows that the first dialog no longer blocks.
  auto cancelled = picker.pick("Choose", "");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(kPickCancelled));
}

TEST(FolderPicker, AnswerFileGivesFolderErrorOrCancel) {
  testing::TempDir dir;
  SimFolderPicker picker(dir.path() / "answer");
  // The picker is created before the file exists, and the same picker sees each later change, so
  // the file is read anew on every pick.
  EXPECT_TRUE(picker.pick("t", "").error().is(kPickCancelled)) << "no file";
  testing::writeText(dir.path(), "answer", "/media/usb\n");
  // The line feed at the end of the file is not part of the path.
  EXPECT_EQ(picker.pick("t", "").value_or(""), "/media/usb");
  testing::writeText(dir.path(), "answer", "error: folder dialog failed\n");
  // The "error: " prefix turns the rest of the line into the error's message.
  EXPECT_EQ(picker.pick("t", "").error().message(), "folder dialog failed");
}

}  // namespace
}  // namespace velmora::platform
