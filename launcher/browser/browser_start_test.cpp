#include "launcher/browser/browser_start.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "launcher/proc/librewolf.h"
#include "platform/job.h"
#include "platform/sim/sim_processes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velmora::browser {
namespace {
namespace fs = std::filesystem;

TEST(BrowserEnv, InheritedVpnVariableInAnyCaseIsReplacedByZero) {
  std::vector<std::string> env =
      browserEnv({"HOME=/home/a", "tassiro_vpn=1", "TASSIRO_VPN=1", "Tassiro_Vpn=", "TASSIRO_VPNX=1"});
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/a", "TASSIRO_VPNX=1", "TASSIRO_VPN=0"}));
}

TEST(QuoteArgs, PrintsABracketedListOfQuotedArguments) {
  EXPECT_EQ(quoteArgs({"--wait-for-browser", "-profile", "C:\\p \"x\""}),
            "[\"--wait-for-browser\" \"-profile\" \"C:\\\\p \\\"x\\\"\"]");
  EXPECT_EQ(quoteArgs({}), "[]");
}

TEST(BrowserLog, LogOverTheLimitBecomesTheOldGeneration) {
  testing::TempDir dir;
  fs::path log = dir.path() / "librewolf-uhilduv.log";
  testing::writeText(dir.path(), "librewolf-uhilduv.log.old", "older");
  testing::writeText(dir.path(), "librewolf-uhilduv.log", std::string(kBrowserLogLimit, 'x'));
  ASSERT_EQ(browserLog(dir.path(), "uhilduv"), log);
  EXPECT_EQ(fs::file_size(log), kBrowserLogLimit);  // exactly the limit stays
  testing::writeText(dir.path(), "librewolf-uhilduv.log", std::string(kBrowserLogLimit + 1, 'x'));
  ASSERT_EQ(browserLog(dir.path(), "uhilduv"), log);
  EXPECT_EQ(fs::file_size(log), 0u);
  EXPECT_EQ(fs::file_size(dir.path() / "librewolf-uhilduv.log.old"), kBrowserLogLimit + 1);
  EXPECT_EQ(browserLog(dir.path() / "missing" / "dir", "uhilduv"), std::nullopt);
}

class StartBrowserTest : public ::testing::Test {
 protected:
  StartBrowserTest() {
    folders_.installDir = dir_.path() / "install";
    folders_.dataDir = dir_.path() / "data";
    fs::create_directories(folders_.dataDir);
  }
  bool logged(std::string_view part) const { return log_.has(part); }

  testing::TempDir dir_;
  launcher::Folders folders_;
  platform::SimProcesses sim_;
  std::unique_ptr<platform::Jobs> jobs_ = platform::makeJobs();
  proc::ChildJob job_{*jobs_};
  proc::Inventory inv_{sim_, folders_, nullptr};
  BrowserStarter starter_{inv_, job_};
  testing::LogCapture log_;
};

TEST_F(StartBrowserTest, DetachedStartComesFirstWithLogAndEnvironment) {
  auto child = starter_.startBrowser("uhilduv", {"--wait-for-browser", "-profile", "/p"});
  ASSERT_TRUE(child) << child.error().message();
  std::vector<platform::SpawnOptions> spawned = sim_.spawned();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_TRUE(spawned[0].detached);
  EXPECT_EQ(spawned[0].program, folders_.browserDir("uhilduv") / proc::librewolf::kExe);
  EXPECT_EQ(spawned[0].outputFile, folders_.dataDir / "librewolf-uhilduv.log");
  ASSERT_TRUE(spawned[0].env.has_value());
  EXPECT_EQ(spawned[0].env->back(), "TASSIRO_VPN=0");
  std::string text = *readFile(folders_.dataDir / "librewolf-uhilduv.log");
  EXPECT_NE(text.find(" start uhilduv [\"--wait-for-browser\" \"-profile\" \"/p\"] ===\n"), std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with("\n=== "));
  EXPECT_TRUE(logged("uhilduv: browser started via breakaway (PID " + std::to_string((*child)->pid()) + ")"));
}

TEST_F(StartBrowserTest, RefusedDetachedStartFallsBackToPlainStart) {
  sim_.failSpawns(1);
  auto child = starter_.startBrowser("turvaline", {});
  ASSERT_TRUE(child);
  EXPECT_FALSE(sim_.spawned().back().detached);
  EXPECT_TRUE(logged("turvaline: browser start via breakaway failed: spawn failed"));
  EXPECT_TRUE(logged("turvaline: browser started via plain start"));

  sim_.failSpawns(2, Error("no such file"));
  auto none = starter_.startBrowser("turvaline", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no such file");
}

// Inside a job that forbids breakaway, the user's shell of our own session becomes the
// browser's parent, so the browser lands outside the launcher's job.
TEST_F(StartBrowserTest, RefusedBreakawayStartsUnderTheShellOfOurSession) {
  sim_.add({.pid = platform::SimProcesses::kSelfPid, .exeName = "velmora-launcher.exe", .sessionId = 1});
  sim_.add({.pid = 40, .exeName = "EXPLORER.EXE", .sessionId = 2});
  sim_.add({.pid = 50, .exeName = "explorer.exe", .sessionId = 1});
  sim_.failSpawns(1);
  auto child = starter_.startBrowser("turvaline", {});
  ASSERT_TRUE(child);
  std::vector<platform::SpawnOptions> spawned = sim_.spawned();
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1].parentPid, 50);
  EXPECT_FALSE(spawned[1].detached);
  EXPECT_TRUE(logged("turvaline: browser started via explorer parent"));

  // When the shell start fails too, the plain start comes last and is ours alone.
  sim_.failSpawns(2);
  ASSERT_TRUE(starter_.startBrowser("turvaline", {}));
  EXPECT_EQ(sim_.spawned().back().parentPid, 0);
  EXPECT_TRUE(logged("turvaline: browser start via explorer parent failed: spawn failed"));
  EXPECT_TRUE(logged("turvaline: browser started via plain start"));
}

}  // namespace
}  // namespace velmora::browser
