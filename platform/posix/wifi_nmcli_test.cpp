#include "platform/posix/wifi_nmcli.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file.h"
#include "base/path.h"
#include "platform/posix/wifi_nmcli.h"
#include "platform/process.h"
#include "platform/wifi.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(Nmcli, TerseEscapesAreUndone) {
  EXPECT_EQ(nmcli::splitTerse("yes:Cafe\\:Net\\\\2"), (std::vector<std::string>{"yes", "Cafe:Net\\2"}));
}

TEST(Nmcli, ActiveNetworkIsTheLineMarkedYes) {
  EXPECT_EQ(nmcli::activeSsid("no:Other\nyes:STARLINK-42\nno:Third\n"), "STARLINK-42");
  EXPECT_EQ(nmcli::activeSsid("no:Other\n"), "");
  EXPECT_EQ(nmcli::activeSsid(""), "");
}

TEST(Nmcli, VisibleNamesDropEmptyAndRepeatedOnes) {
  EXPECT_EQ(nmcli::ssids("Home\n\nSTARLINK\nHome\n--\n"),
            (std::vector<std::string>{"Home", "STARLINK", "--"}));
}

TEST(Nmcli, NameWithQuoteIsRefusedBeforeAnythingRuns) {
  auto processes = makeProcesses();
  auto wifi = makeWifi(*processes);
  for (const char* bad : {"a\"b", "line\nbreak", "cr\r"}) {
    auto r = wifi->connect(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bad ssid");
  }
}

// A stand-in nmcli first on PATH: it notes its arguments and prints output.
class FakeNmcli : public ::testing::Test {
 protected:
  FakeNmcli() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    auto fake = testing::writeText(tmp_.path(), "nmcli",
                                   "#!/bin/sh\nprintf '%s|' \"$@\" > '" + pathToUtf8(args()) +
                                       "'\nprintf 'no:Other\\nyes:STARLINK-42\\n'\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    ::setenv("PATH", (pathToUtf8(tmp_.path()) + ":" + oldPath_).c_str(), 1);
  }
  ~FakeNmcli() override { ::setenv("PATH", oldPath_.c_str(), 1); }
  std::filesystem::path args() const { return tmp_.path() / "args"; }

  testing::TempDir tmp_;
  std::string oldPath_;
  std::unique_ptr<Processes> processes_ = makeProcesses();
  std::unique_ptr<Wifi> wifi_ = makeWifi(*processes_);
};

TEST_F(FakeNmcli, ToolIsFoundOnPath) { EXPECT_EQ(wifi_->current(), "STARLINK-42"); }

TEST_F(FakeNmcli, JoiningUsesASavedProfileAndNeverCreatesOneForAStrangeNetwork) {
  // "device wifi connect" would make a new profile for any open network of that name, so a
  // stranger's hotspot called "STARLINK" would be joined and kept.
  ASSERT_TRUE(wifi_->connect("STARLINK-42"));
  EXPECT_EQ(readFile(args()).value_or(""), "connection|up|id|STARLINK-42|");
}

}  // namespace
}  // namespace velmora::platform
