#include "menu/browsers.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "menu/actions.h"
#include "platform/sim/sim_window_focus.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::menu {
namespace {
namespace fs = std::filesystem;

TEST(IsVelmoraPath, OnlyInsideOurTwoInstalls) {
  const fs::path drive = "/media/usb";
  const fs::path local = "/home/u/.local/share";
  struct Case {
    const char* path;
    bool ours;
  } cases[] = {
      {"/media/usb/Velmora/turvaline/LibreWolf/librewolf", true},
      {"/home/u/.local/share/Programs/Velmora/uhilduv/LibreWolf/Velmora", true},
      {"/media/usb/VelmoraX/librewolf", false},
      {"/media/usb/Velmora", false},
      {"/media/usb/librewolf", false},
      {"/usr/lib/librewolf/librewolf", false},
      {"/home/u/.local/share/Programs/VelmoraOld/librewolf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isVelmoraPath(c.path, drive, local), c.ours) << c.path;
  EXPECT_FALSE(isVelmoraPath("/Programs/Velmora/librewolf", drive, {})) << "no local folder, no install";
}

// A real program under the name a browser has, so /proc shows that path.
struct FakeBrowser {
  std::unique_ptr<platform::Child> child;
  FakeBrowser(platform::Processes& processes, const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    platform::SpawnOptions o;
    o.program = exe;
    o.args = {"30"};
    child = std::move(*processes.spawn(o));
  }
  ~FakeBrowser() {
    (void)child->kill();
    child->wait();
  }
};

class ShellRecorder final : public platform::Shell {
 public:
  Status openFolder(const std::string& folder) override {
    opened.push_back(folder);
    return {};
  }
  Status open(const std::string& target) override {
    opened.push_back(target);
    return {};
  }
  std::vector<std::string> opened;
};

struct MenuFixture {
  testing::TempDir dir;
  std::unique_ptr<platform::Processes> processes = platform::makeProcesses();
  platform::SimWindowFocus windows;
  ShellRecorder shell;
  DriveLayout layout{dir.path() / "drive"};
  platform::UserFolders folders;

  explicit MenuFixture(std::vector<platform::TopWindow> w = {}) : windows(std::move(w)) {
    folders.home = dir.path() / "home";
    folders.localAppData = dir.path() / "home" / "local";
    folders.downloads = dir.path() / "home" / "Downloads";
    fs::create_directories(folders.downloads);
    fs::create_directories(layout.setupDir());
  }
  MenuActions actions() { return MenuActions({layout, folders, *processes, windows, shell, envOf()}); }
  static EnvLookup envOf() {
    return [](const char*) { return std::optional<std::string>(); };
  }
  // A launcher that leaves a mark when started.
  void writeLauncher(const fs::path& exe, const fs::path& mark) {
    testing::writeScript(exe.parent_path(), pathToUtf8(exe.filename()), "pwd > '" + pathToUtf8(mark) + "'\n");
  }
  bool waitForFile(const fs::path& p) {
    return testing::eventually([&] { return fs::exists(p); });
  }
};

TEST(Browsers, FindsOurBrowsersByEitherNameAndNotOthers) {
  MenuFixture f;
  FakeBrowser drive(*f.processes, f.layout.velmoraDir() / "turvaline" / "LibreWolf" / "librewolf");
  FakeBrowser branded(*f.processes,
                      installedVelmoraDir(f.folders.localAppData) / "uhilduv" / "LibreWolf" / "Velmora");
  FakeBrowser foreign(*f.processes, f.dir.path() / "elsewhere" / "librewolf");
  FakeBrowser otherName(*f.processes, f.layout.velmoraDir() / "tools" / "helper");
  auto found = browsers(*f.processes, f.layout.driveFolder, f.folders.localAppData);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(found.contains(drive.child->pid()));
  EXPECT_TRUE(found.contains(branded.child->pid()));
}

TEST(Focus, FirstVisibleTitledWindowOfOurProcessIsRestoredAndRaised) {
  std::map<int, fs::path> ours = {{10, "/d/Velmora/x/librewolf"}};
  platform::SimWindowFocus windows({{1, 99, true, "Other", false},
                                    {2, 10, false, "Hidden", false},
                                    {3, 10, true, "", false},
                                    {4, 10, true, "Velmora", true},
                                    {5, 10, true, "Second", false}});
  EXPECT_TRUE(focus(windows, ours));
  EXPECT_EQ(windows.restored(), std::vector<uintptr_t>{4});
  EXPECT_EQ(windows.broughtToFront(), std::vector<uintptr_t>{4});
  platform::SimWindowFocus none({{1, 99, true, "Other", false}});
  EXPECT_FALSE(focus(none, ours));
  EXPECT_TRUE(none.broughtToFront().empty());
}

TEST(OpenVelmora, RunningDriveBrowserWithAWindowIsFocusedAndNothingStarts) {
  MenuFixture probe;
  FakeBrowser browser(*probe.processes, probe.layout.velmoraDir() / "turvaline" / "LibreWolf" / "librewolf");
  platform::SimWindowFocus windows({{7, browser.child->pid(), true, "Velmora", true}});
  fs::path mark = probe.dir.path() / "started";
  probe.writeLauncher(probe.layout.launcher(), mark);
  MenuActions actions(
      {probe.layout, probe.folders, *probe.processes, windows, probe.shell, MenuFixture::envOf()});
  EXPECT_EQ(actions.openVelmora(), "Velmora is open");
  EXPECT_EQ(windows.restored(), std::vector<uintptr_t>{7});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(mark));
}

TEST(OpenVelmora, InstalledBrowserWithoutAWindowStartsTheInstalledLauncher) {
  MenuFixture f;
  FakeBrowser installed(
      *f.processes, installedVelmoraDir(f.folders.localAppData) / "turvaline" / "LibreWolf" / "librewolf");
  fs::path mark = f.dir.path() / "installed-started";
  f.writeLauncher(installedVelmoraDir(f.folders.localAppData) / "Velmora", mark);
  EXPECT_EQ(f.actions().openVelmora(), "Opening Velmora\u2026");
  EXPECT_TRUE(f.waitForFile(mark));
}

TEST(GetApk, CopiesIntoDownloadsAndShowsIt) {
  MenuFixture f;
  EXPECT_EQ(f.actions().getAPK().msg, "Could not copy VESKAR.apk");
  EXPECT_TRUE(f.shell.opened.empty()) << "nothing to show";
  testing::writeText(f.layout.setupDir(), "VESKAR.apk", std::string("PK\x03\x04\0apk", 8));
  testing::writeText(f.folders.downloads, "VESKAR.apk", "an older, longer copy of the app");
  ApkResult r = f.actions().getAPK();
  EXPECT_EQ(r.msg, "Saved to Downloads");
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(*readFile(f.folders.downloads / "VESKAR.apk"), std::string("PK\x03\x04\0apk", 8));
  EXPECT_EQ(f.shell.opened, std::vector<std::string>{pathToUtf8(f.folders.downloads)});
}

TEST(GetApk, MissingDownloadsFolderIsMadeAndAnEmptyFileCopies) {
  MenuFixture f;
  fs::remove_all(f.folders.downloads);
  testing::writeText(f.layout.setupDir(), "VESKAR.apk", "apk");
  EXPECT_EQ(f.actions().getAPK().msg, "Saved to Downloads");
  EXPECT_EQ(*readFile(f.folders.downloads / "VESKAR.apk"), "apk");
  testing::writeText(f.layout.setupDir(), "VESKAR.apk", "");
  EXPECT_EQ(f.actions().getAPK().msg, "Saved to Downloads");
  EXPECT_EQ(*readFile(f.folders.downloads / "VESKAR.apk"), "");
}

}  // namespace
}  // namespace velmora::menu
