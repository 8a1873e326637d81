// End-to-end runs of the real launcher binary from temporary installs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "platform/system.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/os_helpers.h"
#include "tests/support/processes.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::LauncherInstall;

// A running primary launcher, asked to end at the end.
struct Primary {
  // Returns only once the log reports the tray step, so a test can hand requests over or read the
  // port file straight away. A constructor cannot use ASSERT, which needs to return, so a failed
  // start is recorded and the test runs on.
  explicit Primary(LauncherInstall& install, std::vector<std::string> args = {"uhilduv"})
      : child(install.start(args)) {
    EXPECT_TRUE(child);
    EXPECT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();
  }
  ~Primary() {
    // A wait of 0 ms only polls. The result is an optional, so an exit code of 0 still counts as
    // ended, and a process that is gone gets no signal.
    if (child && !child->waitFor(0ms)) {
      testing::askToEnd(child->pid());
      if (!child->waitFor(10s)) (void)child->kill();
    }
  }
  std::unique_ptr<platform::Child> child;
};

TEST(Launcher, SecondStartHandsItsRequestToThePrimary) {
  LauncherInstall install;
  Primary primary(install);
  auto portFile = readFile(install.dataDir() / "kaivitaja.port");
  ASSERT_TRUE(portFile);
  EXPECT_EQ(testing::modeOf(install.dataDir() / "kaivitaja.port"), testing::expectedMode(fs::perms(0600)));
  // Exit code 0 within the limit means the second process passed its request on and ended, instead
  // of staying as another launcher.
  EXPECT_EQ(install.run({"turvaline", "https://example.org/"}, 10s), 0);
  // The request reached the primary's handler (which names the profile it was for).
  EXPECT_TRUE(install.waitForLog("turvaline: ", 5s)) << install.log();
  std::string log = install.log();
  size_t starts = 0;
  // The p++ steps past the start of the match just found; without it find would return the same
  // place for ever.
  for (size_t p = 0; (p = log.find("launcher start:", p)) != std::string::npos; p++) starts++;
  EXPECT_EQ(starts, 1u) << "the second launch never became a primary";
}

TEST(Launcher, SecondStartGivesUpAfterTenTriesOnStalePortFile) {
  LauncherInstall install;
  // A primary that holds the instance lock but never answers: the lock is held here and
  // the port file names a closed port.
  fs::create_directories(install.root() / "run");
  // The lock must be held before the launcher runs, or that launcher would take it and become the
  // primary itself.
  testing::HeldFileLock lock(install.root() / "run" / "Local-VelmoraKaivitaja.lock");
  ASSERT_TRUE(lock.held());
  // The port comes first, then a space and 32 hex digits.
  testing::writeText(install.dataDir(), "kaivitaja.port", "9 0123456789abcdef0123456789abcdef");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(install.run({}, 20s), 0);
  // Ten waits of 300 ms make 3000 ms and nine make 2700 ms, so a bound of 2900 ms tells them apart
  // and leaves 100 ms for clock rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 2900ms) << "ten tries, 300 ms apart";
  EXPECT_NE(install.log().find("already running but not responding"), std::string::npos) << install.log();
  EXPECT_EQ(install.log().find("launcher start:"), std::string::npos);
}

TEST(Launcher, PortableAndInstalledRunSideBySide) {
  LauncherInstall installed;
  LauncherInstall portable(true);
  // Both installs belong to one user here; with separate users they could not get in each other's
  // way and the test would prove nothing.
  portable.shareUserWith(installed);
  Primary a(installed);
  Primary b(portable);
  EXPECT_TRUE(fs::exists(installed.dataDir() / "kaivitaja.port"));
  EXPECT_TRUE(fs::exists(portable.installDir() / "Data" / "kaivitaja.port"));
  // An empty result means still running: neither launcher took the other for its primary and left
  // after a hand-off.
  EXPECT_FALSE(a.child->waitFor(0ms));
  EXPECT_FALSE(b.child->waitFor(0ms));
  EXPECT_EQ(installed.log().find("Data"), std::string::npos) << "each has its own data folder";
  EXPECT_NE(portable.log().find("launcher start:"), std::string::npos);
}

TEST(Launcher, SigtermEndsLauncherCleanly) {
  LauncherInstall install;
  auto child = install.start({"uhilduv"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();
  testing::askToEnd(child->pid());
  EXPECT_EQ(child->waitFor(10s), 0);
  EXPECT_NE(install.log().find("launcher exited"), std::string::npos) << install.log();
  // The log file opens with the UTF-8 byte order mark.
  EXPECT_TRUE(install.log().starts_with("\xEF\xBB\xBF"));
}

// A hand-off whose question box is still open must not hold up the exit: the box's task
// ends with the process.
TEST(Launcher, SigtermEndsLauncherWhileAHandedOffQuestionIsOpen) {
  LauncherInstall install;
  // A message box that stays open: a zenity stand-in that notes its pid and kind, then waits.
  fs::path bin = install.root() / "fakebin";
  fs::path shown = install.root() / "zenity.log";
  // Because of exec, sleep takes over the shell's process, so the pid noted by $$ is the one to
  // kill at the end.
  testing::writeScript(bin, "zenity", "echo \"$$ $1\" >> \"$FAKE_ZENITY_LOG\"\nexec sleep 20\n");
  platform::SpawnOptions o;
  o.program = install.installDir() / platform::exeName("velmora-launcher");
  o.args = {"uhilduv"};
  o.env = install.environment();
  // The entry is changed in place through the reference. The fake folder goes first, so its zenity
  // is found before an installed one.
  for (auto& e : *o.env) {
    if (e.starts_with("PATH=")) e = "PATH=" + pathToUtf8(bin) + ":/usr/bin:/bin";
  }
  o.env->push_back("DISPLAY=:velmora-test");
  o.env->push_back("FAKE_ZENITY_LOG=" + pathToUtf8(shown));
  o.discardOutput = true;
  auto child = install.processes().spawn(o);
  ASSERT_TRUE(child);
  ASSERT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();

  // The sender ends with 0 while the box is still up: handing over does not wait for the user's
  // answer.
  EXPECT_EQ(install.run({"velmora-uhilduv:https://example.org/"}, 10s), 0);
  EXPECT_TRUE(testing::eventually([&] {
    auto text = readFile(shown);
    return text && text->find("--question") != std::string::npos;
  })) << "the handed-off link asks before it opens";

  // The box sleeps for 20 s and the wait below is 10 s, so a launcher that waited for its box
  // would miss the limit.
  testing::askToEnd((*child)->pid());
  auto code = (*child)->waitFor(10s);
  EXPECT_EQ(code, 0) << install.log();
  EXPECT_NE(install.log().find("launcher exited"), std::string::npos) << install.log();
  // No code means the wait timed out; the launcher is then killed so that it does not outlive the
  // test.
  if (!code) (void)(*child)->kill();
  if (auto text = readFile(shown)) {
    // Each line is a pid and a kind, and atoi stops at the space. For "4711 --question" and its
    // line end, the newline is at 15, at becomes 16, which is the size, and the loop ends.
    for (size_t at = 0; at < text->size();) {
      testing::killNow(std::atoi(text->c_str() + at));
      at = text->find('\n', at);
      if (at == std::string::npos) break;
      at++;
    }
  }
}

TEST(Launcher, SyncMaintenanceFailsWithoutResolvedPolicies) {
  LauncherInstall install;
  // The maintenance run reports its failure through exit code 1, and the log gives the reason.
  EXPECT_EQ(install.run({"sync"}, 10s), 1);
  EXPECT_NE(install.log().find("sync turvaline: policies not resolved"), std::string::npos) << install.log();
}

}  // namespace
}  // namespace velmora
