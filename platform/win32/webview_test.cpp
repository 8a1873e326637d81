#include "platform/webview.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "base/strings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;

// Program folders of a machine that has Edge only under the 32-bit one and Chrome only in
// the user's own folder: every set program folder is asked, Edge before Chrome in each.
TEST(AppWindowBrowsers, EdgeThenChromeOfEachProgramFolderThatHasThem) {
  testing::TempDir dir;
  const fs::path x86 = dir.path() / "Program Files (x86)", programs = dir.path() / "Program Files",
                 local = dir.path() / "Local";
  const fs::path edge = testing::writeText(x86 / "Microsoft" / "Edge" / "Application", "msedge.exe", "MZ");
  const fs::path chrome = testing::writeText(local / "Google" / "Chrome" / "Application", "chrome.exe", "MZ");
  fs::create_directories(programs / "Microsoft" / "Edge" / "Application" /
                         "msedge.exe");  // a folder, no program
  testing::ScopedEnv a("ProgramFiles(x86)", pathToUtf8(x86));
  testing::ScopedEnv b("ProgramFiles", pathToUtf8(programs));
  testing::ScopedEnv c("LOCALAPPDATA", pathToUtf8(local));
  EXPECT_EQ(appWindowBrowsers(), (std::vector<fs::path>{edge, chrome}));

  a.set(std::nullopt);
  EXPECT_EQ(appWindowBrowsers(), (std::vector<fs::path>{chrome})) << "an unset variable is skipped";
}

TEST(DefaultBrowserOpen, IsTheSystemFoldersRundll32WithAHiddenWindow) {
  SpawnOptions o = defaultBrowserOpen("http://127.0.0.1:1/");
  EXPECT_TRUE(o.program.is_absolute()) << pathToUtf8(o.program);
  EXPECT_TRUE(equalFoldAscii(pathToUtf8(o.program.filename()), "rundll32.exe"));
  EXPECT_EQ(o.args, (std::vector<std::string>{"url.dll,FileProtocolHandler", "http://127.0.0.1:1/"}));
  EXPECT_TRUE(o.hiddenWindow);
}

}  // namespace
}  // namespace velmora::platform
