// The launcher's CPU use over one minute of idle supervision: both profiles open, the
// Secure one with the VPN wanted, so the lifeguard, the two browsers' exit watchers, the
// watchdog (port check every 3 s, exit check every 20 s) and the stand-in tunnel all run.
// Measured from /proc/PID/stat (user + system time). The goal is at most 0.1 % of one core;
// the peer is the stand-in tunnel child itself, which does nothing but wait on its socket.

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/browser_integration/browser_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace velmora;

int main() {
  testing::IpEcho echo(testing::kTunnelExitIP);
  std::string socks = testing::freeLoopbackAddr();
  testing::LauncherInstall install(false, Json{{"socksAddr", socks}, {"ipEchoURLs", {echo.url()}}});
  testing::addBrowserInstalls(install, socks);
  testing::writeText(install.dataDir(), "vpn.txt", "1");
  auto launcher = install.start({"turvaline"});
  if (!launcher || !install.waitForLog("tip \"Velmora – VPN connected\"", 15s)) {
    std::fprintf(stderr, "tunnel not up:\n%s\n", install.log().c_str());
    return 1;
  }
  // The second profile through a second start, as a user opens it.
  if (install.run({"uhilduv"}, 10s) != 0 || !install.waitForLog("opened uhilduv", 15s)) {
    std::fprintf(stderr, "compatible profile not opened:\n%s\n", install.log().c_str());
    return 1;
  }
  int tunnelPid = 0;
  auto table = install.processes().list();
  for (const auto& p : *table) {
    if (p.exePath == install.installDir() / "wireproxy") tunnelPid = p.pid;
  }
  std::this_thread::sleep_for(5s);  // past the start
  double l0 = testing::cpuSeconds(launcher->pid()), t0 = tunnelPid ? testing::cpuSeconds(tunnelPid) : 0;
  auto w0 = steady_clock::now();
  std::this_thread::sleep_for(60s);
  double wall = duration<double>(steady_clock::now() - w0).count();
  double own = (testing::cpuSeconds(launcher->pid()) - l0) / wall * 100;
  double peer = tunnelPid ? (testing::cpuSeconds(tunnelPid) - t0) / wall * 100 : 0;
  std::printf(
      "launcher idle supervision, both profiles, tunnel up: %.3f %% of one core over %.0f s (goal at most "
      "0.1 %%)\n",
      own, wall);
  std::printf("peer (idle stand-in tunnel child): %.3f %% of one core; echo requests: %d\n", peer,
              echo.requests());

  testing::askToEnd(launcher->pid());
  launcher->wait();
  testing::endInstallProcesses(install);
  return 0;
}
