// The real launcher against what a hostile page or a broken install throws at it: it
// answers or refuses, and goes on serving.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/file.h"
#include "base/http_client.h"
#include "base/path.h"
#include "platform/system.h"
#include "platform/tcp.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/os_helpers.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::freeLoopbackPort;
using ::testing::HasSubstr;
using testing::LauncherInstall;

using testing::statusOf;

std::string rawExchange(uint16_t port, const std::string& request) {
  auto c = platform::dialTcp("127.0.0.1", port, 2s);
  if (!c) return "";
  (*c)->setDeadline(std::chrono::steady_clock::now() + 10s);
  if (!(*c)->writeAll(request)) return "";
  std::string got;
  char buf[4096];
  for (;;) {
    auto n = (*c)->read(buf, sizeof buf);
    if (!n || *n == 0) return got;
    got.append(buf, *n);
  }
}

struct Running {
  Running(LauncherInstall& install, std::unique_ptr<platform::Child> c) : child(std::move(c)) {
    EXPECT_TRUE(child);
    (void)install;
  }
  ~Running() { testing::endLauncher(child.get()); }
  std::unique_ptr<platform::Child> child;
};

TEST(HostileClient, HeaderTooLargeForTheParserIsRefusedAndTheLauncherServesOn) {
  uint16_t port = freeLoopbackPort();
  LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  Running launcher(install, install.start({"uhilduv"}));
  ASSERT_TRUE(statusOf(port, 10s)) << install.log();
  std::string cookie;
  for (int i = 0; i < 18; i++) cookie += "c" + std::to_string(i) + "=" + std::string(4000, 'v') + "; ";
  for (const std::string& field : {"X-Big: " + std::string(65534, 'v'), "Cookie: " + cookie}) {
    std::string reply = rawExchange(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + field + "\r\n\r\n");
    EXPECT_THAT(reply, HasSubstr("431")) << field.substr(0, 10);
  }
  std::string trailer =
      rawExchange(port,
                  "POST /vpn?on=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "1\r\na\r\n0\r\nX-T: " +
                      std::string(70000, 't') + "\r\n\r\n");
  auto after = statusOf(port, 5s);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 403) << "the guard still answers";
  EXPECT_FALSE(launcher.child->waitFor(0ms)) << "still running";
}

TEST(BrokenInstall, SettingsFileThatIsAFifoFallsBackToDefaults) {
  LauncherInstall install;
  fs::remove(install.installDir() / "settings.json");
  ASSERT_TRUE(testing::makeFifo(install.installDir() / "settings.json"));
  // The defaults name outside hosts (the dish, reachability checks): run in a network of
  // its own with only loopback.
  platform::SpawnOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"-n", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" uhilduv",
            pathToUtf8(install.installDir() / platform::exeName("velmora-launcher"))};
  o.env = install.environment();
  o.discardOutput = true;
  o.killWithParent = true;
  auto child = install.processes().spawn(o);
  ASSERT_TRUE(child);
  Running launcher(install, std::move(*child));
  EXPECT_TRUE(install.waitForLog("not a regular file", 10s)) << install.log();
  EXPECT_TRUE(install.waitForLog("step tray: ready", 10s)) << install.log();
}

TEST(BrokenInstall, ClosedOutputPipeDoesNotEndTheLauncherWhenItsLogCannotBeOpened) {
  uint16_t port = freeLoopbackPort();
  LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  // The data folder cannot be made (a file is in its place), so log lines go to stderr,
  // which is a pipe nobody reads any more.
  fs::create_directories(install.dataDir().parent_path());
  testing::writeText(install.dataDir().parent_path(), "Velmora", "in the way");
  platform::SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "\"$0\" uhilduv 2>&1 | true",
            pathToUtf8(install.installDir() / platform::exeName("velmora-launcher"))};
  o.env = install.environment();
  o.killWithParent = true;
  auto shell = install.processes().spawn(o);
  ASSERT_TRUE(shell);
  auto status = statusOf(port, 10s);
  EXPECT_TRUE(status) << "the launcher died of the broken pipe";
  // The shell runs the launcher in its process group; end both.
  testing::askGroupToEnd((*shell)->pid());
  EXPECT_TRUE((*shell)->waitFor(10s));
}

// With no thread to be had (the thread limit of the launcher process reached) a new
// connection is closed at once and logged; the launcher serves on once threads start again.
TEST(Exhaustion, ConnectionWithoutAThreadIsClosedAndTheLauncherServesOn) {
  if (!testing::haveTool("setpriv"))
    GTEST_SKIP() << "setpriv is missing: cannot run the launcher as another user";
  uint16_t port = freeLoopbackPort();
  LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  // The thread limit does not bind root: the launcher runs as nobody, in folders it owns.
  ASSERT_EQ(testing::runCommand("chown -R 65534:65534 '" + pathToUtf8(install.root()) + "'").status, 0);
  platform::SpawnOptions o;
  o.program = "/usr/bin/setpriv";
  o.args = {"--reuid=65534", "--regid=65534", "--clear-groups",
            pathToUtf8(install.installDir() / "velmora-launcher"), "uhilduv"};
  o.env = install.environment();
  o.discardOutput = true;
  auto child = install.processes().spawn(o);
  ASSERT_TRUE(child);
  Running launcher(install, std::move(*child));
  ASSERT_TRUE(statusOf(port, 10s)) << install.log();
  ASSERT_TRUE(install.waitForLog("could not be started", 10s)) << "the start has settled: " << install.log();
  {
    testing::ForeignLimit none(launcher.child->pid(), testing::ForeignLimit::kThreads);
    ASSERT_TRUE(none.lowered());
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(rawExchange(port, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "")
          << "closed unanswered";
    }
    EXPECT_TRUE(install.waitForLog("http: connection refused: no thread", 5s)) << install.log();
  }
  auto after = statusOf(port, 5s);
  ASSERT_TRUE(after) << install.log();
  EXPECT_EQ(after->status, 403) << "the guard answers again";
  EXPECT_FALSE(launcher.child->waitFor(0ms)) << "still running";
}

}  // namespace
}  // namespace velmora
