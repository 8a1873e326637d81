// Launcher start-up: from exec to the "step tray: ready" log line, and resident memory
// once idle (Linux). The peer is the cost of starting and waiting for the smallest program
// at hand, the floor any program start pays: /bin/true, or on Windows (under Wine, whose
// own start cost it then is) the process tests' child told to exit at once.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "base/file.h"
#include "platform/system.h"
#include "tests/support/launcher_install.h"
#include "tests/support/processes.h"

using namespace std::chrono;
using namespace std::chrono_literals;
using velmora::testing::LauncherInstall;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A field of /proc/PID/smaps_rollup in KiB ("Rss", "Pss", "Private_Dirty"); -1 without one.
long memKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main() {
  constexpr int kRuns = 20;
  std::vector<double> startMs, trueMs;
  long idleRss = -1, idlePss = -1, idleDirty = -1;
  for (int i = 0; i < kRuns; i++) {
    // A portable install on Windows, whose launcher otherwise logs under the user's local
    // application data rather than the test's own folders.
    LauncherInstall install(velmora::platform::kWindowsPaths);
    auto t0 = steady_clock::now();
    auto child = install.start({"uhilduv"});
    if (!child) return 1;
    // Poll the log finely; the polling itself adds at most ~0.2 ms.
    while (install.log().find("step tray: ready") == std::string::npos) {
      if (steady_clock::now() - t0 > 10s) {
        std::fprintf(stderr, "launcher did not get ready:\n%s\n", install.log().c_str());
        return 1;
      }
      std::this_thread::sleep_for(100us);
    }
    startMs.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    // Wine's /proc is the host's, whose process numbers are not Windows ones.
    if (i == 0 && !velmora::platform::kWindowsPaths) {
      std::this_thread::sleep_for(1s);
      idleRss = memKiB(child->pid(), "Rss");
      idlePss = memKiB(child->pid(), "Pss");
      idleDirty = memKiB(child->pid(), "Private_Dirty");
    }
    velmora::testing::askToEnd(child->pid());
    child->wait();

    velmora::platform::SpawnOptions o;
    if (velmora::platform::kWindowsPaths) {
      o.program = velmora::testing::binDir() / "platform_test_child.exe";
      o.args = {"exit", "0"};
    } else {
      o.program = "/bin/true";
    }
    auto t1 = steady_clock::now();
    auto t = install.processes().spawn(o);
    (*t)->wait();
    trueMs.push_back(duration<double, std::milli>(steady_clock::now() - t1).count());
  }
  double launcher = median(startMs), peer = median(trueMs);
  std::printf("start to tray ready: median %.2f ms over %d runs (goal < 30 ms)\n", launcher, kRuns);
  std::printf("peer %s start+exit: median %.2f ms; ratio %.1fx\n",
              velmora::platform::kWindowsPaths ? "platform_test_child.exe" : "/bin/true", peer,
              launcher / peer);
  if (idleRss >= 0) {
    std::printf(
        "idle resident memory after 1 s: RSS %.1f MB (goal < 10 MB), PSS %.1f MB, private dirty %.1f MB\n",
        idleRss / 1024.0, idlePss / 1024.0, idleDirty / 1024.0);
  }
  return 0;
}
