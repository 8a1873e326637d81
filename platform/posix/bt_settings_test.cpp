#include "platform/bt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

class PathGuard {
 public:
  explicit PathGuard(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

void fakeProgram(const fs::path& dir, const std::string& name, const fs::path& record) {
  auto p = testing::writeText(dir, name,
                              "#!/bin/sh\necho \"$(basename \"$0\") $@\" > " + pathToUtf8(record) +
                                  ".tmp\nmv " + pathToUtf8(record) + ".tmp " + pathToUtf8(record) + "\n");
  ::chmod(p.c_str(), 0755);
}

std::string waitFor(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return readFile(file).value_or("");
}

TEST(BtSettings, PrefersTheGnomePanelThenXdgOpen) {
  testing::TempDir tmp;
  fs::path bin = tmp.path() / "bin";
  fakeProgram(bin, "xdg-open", tmp.path() / "xdg");
  {
    PathGuard path(pathToUtf8(bin) + ":/usr/bin:/bin");
    ASSERT_TRUE(openBtSettings());
  }
  EXPECT_EQ(waitFor(tmp.path() / "xdg"), "xdg-open settings://bluetooth\n");
  fakeProgram(bin, "gnome-control-center", tmp.path() / "gnome");
  {
    PathGuard path(pathToUtf8(bin) + ":/usr/bin:/bin");
    ASSERT_TRUE(openBtSettings());
  }
  EXPECT_EQ(waitFor(tmp.path() / "gnome"), "gnome-control-center bluetooth\n");
}

TEST(BtSettings, NoProgramIsAnError) {
  testing::TempDir tmp;
  PathGuard path(pathToUtf8(tmp.path()));
  auto st = openBtSettings();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace velmora::platform
