/*
 * Puts fake settings programs on a temporary PATH and checks which one openBtSettings starts and
 * with what arguments. The programs run detached, so each leaves its command line in a file that
 * the test waits for.
 */
#include "platform/bt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// The script writes to a .tmp file and then renames it, so a waiting test never reads a
// half-written line.
void fakeProgram(const fs::path& dir, const std::string& name, const fs::path& record) {
  testing::writeScript(dir, name,
                       "echo \"$(basename \"$0\") $@\" > " + pathToUtf8(record) + ".tmp\nmv " +
                           pathToUtf8(record) + ".tmp " + pathToUtf8(record) + "\n");
}

std::string waitFor(const fs::path& file) {
  (void)testing::eventually([&] { return fs::exists(file); });
  // If the file never appears this gives "", and the caller's comparison fails.
  return readFile(file).value_or("");
}

TEST(BtSettings, PrefersTheGnomePanelThenXdgOpen) {
  testing::TempDir tmp;
  fs::path bin = tmp.path() / "bin";
  fakeProgram(bin, "xdg-open", tmp.path() / "xdg");
  {
    // The system folders stay on PATH because the scripts call basename and mv.
    testing::ScopedEnv path("PATH", pathToUtf8(bin) + ":/usr/bin:/bin");
    ASSERT_TRUE(openBtSettings());
  }
  EXPECT_EQ(waitFor(tmp.path() / "xdg"), "xdg-open settings://bluetooth\n");
  // Now both programs exist, so this run shows the preference.
  fakeProgram(bin, "gnome-control-center", tmp.path() / "gnome");
  {
    testing::ScopedEnv path("PATH", pathToUtf8(bin) + ":/usr/bin:/bin");
    ASSERT_TRUE(openBtSettings());
  }
  EXPECT_EQ(waitFor(tmp.path() / "gnome"), "gnome-control-center bluetooth\n");
}

TEST(BtSettings, NoProgramIsAnError) {
  testing::TempDir tmp;
  // PATH holds only an empty folder, so neither program can be found.
  testing::ScopedEnv path("PATH", pathToUtf8(tmp.path()));
  auto st = openBtSettings();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace velmora::platform
