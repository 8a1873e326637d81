// /status of the real launcher on a demo-like install (the stand-in browser on the Secure
// profile, the stand-in tunnel behind a loopback IP echo), with the tunnel down and up,
// beside nginx serving a static file of the same size in the same run: what a page sees.
// Usage: launcher_status_bench <nginx port> <folder nginx serves>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/loopback_client.h"
#include "platform/atomic_write.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;

// Polls /status until it answers 200; its body length, or -1.
long long statusSize(uint16_t port) {
  std::vector<char> buf(64 * 1024);
  for (int i = 0; i < 200; i++) {
    auto conn = platform::dialTcp("127.0.0.1", port, 1s);
    if (conn) {
      long long n = bench::roundTrip(**conn, bench::pageRequest("/status", port), buf);
      if (n > 0 && std::strncmp(buf.data(), "HTTP/1.1 200", 12) == 0) return n;
    }
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// One launcher, Secure profile open, tunnel wanted or not; false when it did not come up.
bool measure(bool tunnel, uint16_t nginx, const std::filesystem::path& www) {
  testing::IpEcho echo(testing::kTunnelExitIP);
  std::string socks = testing::freeLoopbackAddr();
  uint16_t port = testing::freeLoopbackPort();
  testing::LauncherInstall install(false, Json{{"socksAddr", socks},
                                               {"ipEchoURLs", {echo.url()}},
                                               {"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  testing::addBrowserInstalls(install, socks);
  testing::writeText(install.dataDir(), "vpn.txt", tunnel ? "1" : "0");
  auto launcher = install.start({"turvaline"});
  bool ready = launcher && install.waitForLog(tunnel ? "VPN connected" : "VPN off", 20s);
  long long size = ready ? statusSize(port) : -1;
  if (size > 0) {
    (void)writeFileAtomic(www / "status.json", std::string(static_cast<size_t>(size), 'x'));
    double ours = 0, peer = 0;
    // Best of alternating rounds, so a busy machine hurts both sides alike.
    for (int round = 0; round < 3; round++) {
      ours = std::max(ours, bench::requestsPerSecond(port, bench::pageRequest("/status", port), 64, 3s));
      peer =
          std::max(peer, bench::requestsPerSecond(nginx, bench::pageRequest("/status.json", nginx), 64, 3s));
    }
    std::printf(
        "launcher /status, tunnel %s, 64 keep-alive connections: %.0f req/s; nginx %lld-byte file: %.0f "
        "req/s; ratio %.2f\n",
        tunnel ? "up" : "down", ours, size, peer, peer > 0 ? ours / peer : 0);
  } else {
    std::fprintf(stderr, "launcher did not come up:\n%s\n", install.log().c_str());
  }
  if (launcher) {
    testing::askToEnd(launcher->pid());
    if (!launcher->waitFor(10s)) (void)launcher->kill();
  }
  testing::endInstallProcesses(install);
  return size > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("needs nginx as its peer: run bench/services/run.sh\n");
    return 0;
  }
  auto nginx = static_cast<uint16_t>(std::atoi(argv[1]));
  bool ok = measure(false, nginx, argv[2]);
  ok = measure(true, nginx, argv[2]) && ok;
  return ok ? 0 : 1;
}
