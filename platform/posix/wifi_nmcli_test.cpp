#include "platform/posix/wifi_nmcli.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/posix/wifi_nmcli.h"
#include "platform/process.h"
#include "platform/wifi.h"
#include "tests/support/contracts/wifi_contract.h"
#include "tests/support/scoped_env.h"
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

// A stand-in nmcli first on PATH: it notes its arguments and prints output.
class FakeNmcli : public ::testing::Test {
 protected:
  FakeNmcli() {
    testing::writeScript(
        tmp_.path(), "nmcli",
        "printf '%s|' \"$@\" > '" + pathToUtf8(args()) + "'\nprintf 'no:Other\\nyes:STARLINK-42\\n'\n");
  }
  std::filesystem::path args() const { return tmp_.path() / "args"; }

  testing::TempDir tmp_;
  testing::ScopedEnv path_{"PATH", testing::pathWithFirst(pathToUtf8(tmp_.path()))};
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

// The contract with a stand-in nmcli, first on PATH, that answers from files the traits
// write; no nmcli on PATH is a machine without Wi-Fi.
class ScriptedNmcli {
 public:
  ScriptedNmcli() {
    const std::string dir = pathToUtf8(tools_.path());
    testing::writeScript(
        tools_.path(), "nmcli",
        "d='" + dir +
            "'\n"
            "case \"$*\" in\n"
            "  *ACTIVE,SSID*) cat \"$d/active\" ;;\n"
            "  *'-f SSID'*) cat \"$d/ssids\" ;;\n"
            "  'connection up id '*) printf '%s\\n' \"$4\" >>\"$d/joins\"; exit \"$(cat \"$d/code\")\" ;;\n"
            "esac\n");
  }

  Wifi& wifi() { return *wifi_; }
  void script(const std::string& current, const std::vector<std::string>& visible, bool joinWorks) {
    std::string active, ssids;
    for (const std::string& name : visible) {
      // Terse output escapes the field separator.
      std::string escaped = replaceAll(name, ":", "\\:");
      active += (name == current ? "yes:" : "no:") + escaped + "\n";
      ssids += escaped + "\n";
    }
    testing::writeText(tools_.path(), "active", active);
    testing::writeText(tools_.path(), "ssids", ssids);
    testing::writeText(tools_.path(), "code", joinWorks ? "0" : "10");
  }
  void noWifi() { path_.set(pathToUtf8(tools_.path() / "empty")); }
  std::vector<std::string> joins() { return testing::readRecords(tools_.path() / "joins"); }

 private:
  testing::TempDir tools_;
  testing::ScopedEnv path_{"PATH", testing::pathWithFirst(pathToUtf8(tools_.path()))};
  std::unique_ptr<Processes> processes_ = makeProcesses();
  std::unique_ptr<Wifi> wifi_ = makeWifi(*processes_);
};
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, WifiContract, ScriptedNmcli);

}  // namespace
}  // namespace velmora::platform
