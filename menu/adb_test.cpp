#include "menu/adb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/path.h"
#include "tests/support/os_helpers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::menu {
namespace {
namespace fs = std::filesystem;

TEST(AdbDevices, OnlyAnAuthorisedPhoneCounts) {
  struct Case {
    const char* output;
    bool attached;
  } cases[] = {
      {"List of devices attached\n\n", false},
      {"List of devices attached\nR58M123ABC\tdevice\n\n", true},
      {"List of devices attached\r\nR58M123ABC\tdevice\r\n", true},
      {"List of devices attached\nR58M123ABC\tunauthorized\n", false},
      {"List of devices attached\nemulator-5554\toffline\n", false},
      {"List of devices attached\nA\tunauthorized\nB\tdevice  \n", true},
      {"R58M123ABC\tdevice\n", false},  // the first line is the header, whatever it says
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(listsAttachedDevice(c.output), c.attached) << c.output;
}

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AdbCandidates, UnsetFoldersAddNoPathRelativeToTheCurrentFolder) {
  DriveLayout layout{"/media/drive"};
  auto candidates = adbCandidates(layout, platform::UserFolders{}, envOf({}));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0], layout.driveAdb());
  for (const fs::path& p : adbCandidates(layout, platform::UserFolders{}, envOf({{"ANDROID_HOME", ""}}))) {
    EXPECT_TRUE(p.is_absolute()) << p;
  }
  // Without HOME the user's data folder comes out as ".local/share", relative like an unset
  // variable.
  platform::UserFolders homeless;
  homeless.localAppData = fs::path(".local") / "share";
  EXPECT_EQ(adbCandidates(layout, homeless, envOf({{"ANDROID_SDK_ROOT", "sdk"}})),
            std::vector<fs::path>{layout.driveAdb()});
}

TEST(AdbCandidates, DriveFirstThenSdkFoldersInOrder) {
  DriveLayout layout{"/media/drive"};
  platform::UserFolders folders;
  folders.home = "/home/u";
  folders.localAppData = "/home/u/.local/share";
  auto candidates = adbCandidates(layout, folders,
                                  envOf({{"ANDROID_HOME", "/sdk/home"},
                                         {"ANDROID_SDK_ROOT", "/sdk/root"},
                                         {"ProgramFiles(x86)", "/pf86"}}));
  std::vector<fs::path> want = {
      "/media/drive/Velmora/Setup/adb/adb",
      "/home/u/.local/share/Android/Sdk/platform-tools/adb",
      "/sdk/home/platform-tools/adb",
      "/sdk/root/platform-tools/adb",
      "/pf86/Android/android-sdk/platform-tools/adb",
      "/home/u/AppData/Local/Android/Sdk/platform-tools/adb",
      "/platform-tools/adb",
      "/adb/adb",
      "/home/u/.local/share/Microsoft/WinGet/Links/adb",
  };
  EXPECT_EQ(candidates, want);
}

fs::path writeProgram(const fs::path& dir, const std::string& name, const std::string& script) {
  return testing::writeScript(dir, name, script);
}

TEST(AdbPath, FirstExistingCandidateElseAdbOnPath) {
  testing::TempDir dir;
  fs::path second = writeProgram(dir.path() / "b", "adb", "exit 0\n");
  fs::path onPath = writeProgram(dir.path() / "bin", "adb", "exit 0\n");
  testing::ScopedEnv path("PATH", pathToUtf8(dir.path() / "bin"));
  EXPECT_EQ(adbPath({dir.path() / "a" / "adb", second}), second);
  EXPECT_EQ(adbPath({dir.path() / "a" / "adb"}), onPath);
  path.set(pathToUtf8(dir.path() / "none"));
  EXPECT_EQ(adbPath({dir.path() / "a" / "adb"}), fs::path());
}

TEST(AdbRuns, UnauthorisedPhoneIsNoPhoneAndInstallNeedsSuccess) {
  testing::TempDir dir;
  auto processes = platform::makeProcesses();
  fs::path unauthorised =
      writeProgram(dir.path() / "u", "adb", "printf 'List of devices attached\\nX1\\tunauthorized\\n'\n");
  fs::path attached =
      writeProgram(dir.path() / "d", "adb",
                   "if [ \"$1\" = devices ]; then printf 'List of devices attached\\nX1\\tdevice\\n';\n"
                   "else echo \"Performing Streamed Install $*\"; echo Success >&2; fi\n");
  fs::path failing =
      writeProgram(dir.path() / "f", "adb", "echo 'Failure [INSTALL_FAILED_VERSION_DOWNGRADE]'\n");
  EXPECT_FALSE(adbDevice(*processes, unauthorised));
  EXPECT_TRUE(adbDevice(*processes, attached));
  EXPECT_FALSE(adbDevice(*processes, fs::path()));
  EXPECT_FALSE(adbDevice(*processes, dir.path() / "missing" / "adb"));
  EXPECT_TRUE(adbInstall(*processes, attached, "/x/VESKAR.apk")) << "Success on standard error counts";
  EXPECT_FALSE(adbInstall(*processes, failing, "/x/VESKAR.apk"));
}

TEST(AdbRuns, HungAdbEndsWhenTheMenuStops) {
  testing::TempDir dir;
  auto processes = platform::makeProcesses();
  fs::path hung = writeProgram(dir.path() / "h", "adb", "exec sleep 60\n");
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(adbDevice(*processes, hung, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velmora::menu
