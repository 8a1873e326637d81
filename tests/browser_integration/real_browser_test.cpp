// The real launcher with the real browser: Debian's firefox-esr as the Compatible profile's
// install (hard links, the main binary as "librewolf"), headless. Runs only inside a
// loopback-only network namespace (see CMakeLists.txt): the browser dials outside hosts on
// its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/path.h"
#include "http/reply.h"
#include "launcher/proc/librewolf.h"
#include "platform/profile_lock.h"
#include "platform/system.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/support/eventually.h"
#include "tests/support/ports.h"
#include "tests/support/test_server.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFirefox = "/usr/lib/firefox-esr";

using testing::eventually;

TEST(RealBrowser, CompatibleProfileLoadsALoopbackPageAndTheLauncherEndsAfterTheBrowser) {
  ASSERT_TRUE(fs::exists(kFirefox / "firefox-esr")) << "firefox-esr is not installed: run scripts/setup";
  std::mutex mu;
  std::set<std::string> paths;
  http::testing::TestServer page([&](http::Request& r, http::ResponseWriter& w) {
    {
      std::lock_guard lock(mu);
      paths.insert(r.path);
    }
    w.header().set("Content-Type", "text/html; charset=utf-8");
    (void)w.write("<!doctype html><title>loopback page</title><p>hello");  // the browser may go away
  });

  const std::string socks = testing::freeLoopbackAddr();
  testing::LauncherInstall install(false, Json{{"socksAddr", socks}});
  testing::addBrowserInstalls(install, socks);
  // Whatever happens, no browser or launcher of this install outlives the test.
  struct EndAll {
    testing::LauncherInstall& install;
    ~EndAll() { testing::endInstallProcesses(install); }
  } endAll{install};
  const fs::path lw = install.installDir() / "uhilduv" / "LibreWolf";
  fs::remove_all(lw);
  // Hard links share the system's files; the launcher replaces files in an install by
  // rename, so the originals are never written.
  platform::SpawnOptions copy;
  copy.program = "/bin/cp";
  copy.args = {"-alL", pathToUtf8(kFirefox), pathToUtf8(lw)};
  auto cp = install.processes().spawn(copy);
  ASSERT_TRUE(cp) << cp.error().message();
  ASSERT_EQ((*cp)->waitFor(60s), 0) << "cp -alL " << kFirefox << " " << lw;
  fs::create_hard_link(lw / "firefox-esr", lw / "librewolf");
  testing::writeText(lw, "librewolf.cfg", "// librewolf.cfg\n");
  const fs::path profile = install.dataDir() / "profiles" / "uhilduv";
  // Inside the namespace too, the browser must not look up outside names.
  testing::writeText(profile, "user.js", "user_pref(\"network.dns.forceResolve\", \"127.0.0.1\");\n");

  platform::SpawnOptions o;
  o.program = install.installDir() / platform::exeName("velmora-launcher");
  o.args = {"uhilduv", page.url("/velmora-e2e")};
  o.env = install.environment();
  o.env->push_back("MOZ_HEADLESS=1");
  o.discardOutput = true;
  auto launcher = install.processes().spawn(o);
  ASSERT_TRUE(launcher) << launcher.error().message();

  EXPECT_TRUE(eventually(
      [&] {
        std::lock_guard lock(mu);
        return paths.contains("/velmora-e2e");
      },
      30s))
      << install.log();
  const fs::path lockFile = profile / proc::librewolf::kLockFile;
  EXPECT_TRUE(eventually([&] { return platform::lockFileHeld(lockFile); }, 10s))
      << "the launcher's lock test does not see the running browser";

  // A crash: the whole browser goes at once, leaving its lock file behind unheld.
  auto table = install.processes().list();
  ASSERT_TRUE(table);
  int killed = 0;
  for (const platform::ProcessInfo& p : *table) {
    if (pathToUtf8(p.exePath).starts_with(pathToUtf8(lw) + "/") && install.processes().kill(p.pid)) killed++;
  }
  EXPECT_GT(killed, 0);
  EXPECT_TRUE(eventually([&] { return !platform::lockFileHeld(lockFile); }, 10s));
  auto code = (*launcher)->waitFor(50s);
  ASSERT_TRUE(code) << install.log();
  EXPECT_EQ(*code, 0);
  const std::string log = install.log();
  EXPECT_NE(
      log.find("compatible: exe-path procs=0, cmdline procs=0, parent.lock held=false), launcher exiting"),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace velmora
