/*
 * Checks which program defaultBrowserOpen picks while a script named xdg-open lies in the current
 * folder. First PATH holds no opener and the result is started, expecting nothing to run; then an
 * opener is added and the options are compared without starting them.
 */
#include "platform/webview.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

fs::path writeScript(const fs::path& dir, const std::string& name, const fs::path& mark) {
  return testing::writeScript(dir, name, "echo ran > '" + pathToUtf8(mark) + "'\n");
}

TEST(DefaultBrowserOpen, RunsOnlyTheOpenerOnPathNeverOneInTheCurrentFolder) {
  testing::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path here = dir.path() / "here";
  fs::create_directories(bin);
  fs::create_directories(here);
  const fs::path planted = dir.path() / "planted-ran";
  writeScript(here, "xdg-open", planted);
  const fs::path oldCwd = fs::current_path();
  // PATH is this one empty folder, so an xdg-open installed on the machine is not found either.
  testing::ScopedEnv path("PATH", pathToUtf8(bin));
  fs::current_path(here);

  auto processes = makeProcesses();
  auto child = processes->spawn(defaultBrowserOpen("http://127.0.0.1:1/"));
  // Without the wait, a script started by mistake might write its mark after the check.
  if (child) (*child)->wait();
  EXPECT_FALSE(fs::exists(planted)) << "no xdg-open on PATH: nothing runs";

  const fs::path opener = writeScript(bin, "xdg-open", dir.path() / "opener-ran");
  SpawnOptions o = defaultBrowserOpen("http://127.0.0.1:1/");
  EXPECT_EQ(o.program, opener);
  EXPECT_EQ(o.args, std::vector<std::string>{"http://127.0.0.1:1/"});

  // The current folder belongs to the whole process, so later tests would inherit it.
  fs::current_path(oldCwd);
}

}  // namespace
}  // namespace velmora::platform
