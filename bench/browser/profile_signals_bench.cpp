// profileSignals with 300 unrelated processes running and one browser on the profile: the
// median cost of one call. Peers: one run of "ps -e -o pid=,comm=,args=", which reads the
// same /proc entries, and the floor of any such scan: one bare readlink of /proc/PID/exe
// per process (comm where that fails).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/path.h"
#include "launcher/proc/inventory.h"
#include "launcher/proc/librewolf.h"
#include "platform/process.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono;
using namespace velmora;
namespace fs = std::filesystem;

namespace {

// With an even count this is the upper of the two middle values: index 100 of 200. An empty vector
// is not allowed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The fallback is relative, so without VELMORA_BIN the program must be started from the folder
// that holds build.
fs::path binDir() {
  const char* bin = std::getenv("VELMORA_BIN");
  return bin != nullptr ? fs::path(bin) : fs::path("build/bin");
}

}  // namespace

// The three timings run one after another with the same child processes alive, so their medians
// can be compared.
int main() {
  testing::TempDir dir;
  launcher::Folders folders{dir.path() / "install", dir.path() / "data", false};
  fs::path lw = folders.browserDir(launcher::kCompat);
  fs::create_directories(lw);
  // A real copy, because /proc/PID/exe of a program started through a symlink shows the link's
  // target, not a path in this install.
  fs::copy_file(binDir() / "fake-browser", lw / proc::librewolf::kExe);
  auto processes = platform::makeProcesses();

  std::vector<std::unique_ptr<platform::Child>> children;
  for (int i = 0; i < 300; ++i) {
    platform::SpawnOptions o;
    o.program = "/bin/sleep";
    // Ten minutes, meant to outlast the measurements so the process count stays steady.
    o.args = {"600"};
    o.killWithParent = true;
    // A failed spawn is skipped, so fewer than 300 may run; the printed count of visible processes
    // shows what was there.
    if (auto c = processes->spawn(o)) children.push_back(std::move(*c));
  }
  platform::SpawnOptions b;
  b.program = lw / proc::librewolf::kExe;
  b.args = {"--wait-for-browser", "-profile", velmora::pathToUtf8(folders.profileDir(launcher::kCompat))};
  b.discardOutput = true;
  auto browserChild = processes->spawn(b);
  // Gives the browser and the sleepers time to start before the first sample.
  std::this_thread::sleep_for(300ms);

  proc::Inventory inventory(*processes, folders, nullptr);
  std::vector<double> callUs;
  // Keeps the last call's result, printed below so a reader can see what the scan found.
  proc::LiveSignals s;
  for (int i = 0; i < 200; ++i) {
    auto t0 = steady_clock::now();
    s = inventory.profileSignals(launcher::kCompat);
    callUs.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
  }
  std::vector<double> psUs;
  for (int i = 0; i < 30; ++i) {
    platform::SpawnOptions ps;
    ps.program = "/bin/ps";
    ps.args = {"-e", "-o", "pid=,comm=,args="};
    ps.discardOutput = true;
    auto t0 = steady_clock::now();
    // Waiting inside the timed span makes the figure cover ps from its start to its exit,
    // including the cost of creating a process.
    if (auto c = processes->spawn(ps)) (*c)->wait();
    psUs.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
  }
  std::vector<double> bareUs;
  for (int i = 0; i < 200; ++i) {
    auto t0 = steady_clock::now();
    testing::bareProcessScan();
    bareUs.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
  }
  auto table = processes->list();
  double own = median(callUs), peer = median(psUs), floor = median(bareUs);
  std::printf("processes visible: %zu; signals: %s\n", table ? table->size() : 0, s.toString().c_str());
  std::printf("profileSignals: median %.0f us per call over %zu calls\n", own, callUs.size());
  std::printf("peer ps -e -o pid,comm,args: median %.0f us per run; ratio %.2fx\n", peer, own / peer);
  std::printf("floor, bare readlink per process: median %.0f us per scan; ratio %.2fx\n", floor, own / floor);
  // Three seconds are 3e6 us, so a median of 3000 us would give 0.100 %.
  std::printf("lifeguard share (one scan per 3 s): %.3f %% of one core\n", own / 3e6 * 100);

  // All are killed before the first wait, so they end side by side instead of one by one.
  for (auto& c : children) (void)c->kill();
  for (auto& c : children) c->wait();
  if (browserChild) {
    // The browser is waited for before main returns, while the temporary folder holding its
    // program and profile still exists.
    testing::askToEnd((*browserChild)->pid());
    (*browserChild)->wait();
  }
  return 0;
}
