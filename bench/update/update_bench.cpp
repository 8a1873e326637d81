// A package download through the updater (HTTPS, streamed to disk, SHA-256 verified) against
// `curl -o` of the same address in the same run, and the updater's peak resident memory for
// two package sizes. Run by run.sh: update_bench HOST:PORT CA-FILE WWW-FOLDER.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/path.h"
#include "launcher/update/updater.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono;
namespace fs = std::filesystem;
using velmora::update::PkgRef;

namespace {

// Needs at least one value. Sorts its own copy, so the caller's order stays; five runs give index
// 2, the true middle, and an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads in 1 MiB pieces, so hashing the larger package does not need it whole in memory.
std::string hashOf(const fs::path& p) {
  velmora::crypto::Sha256 h;
  std::FILE* f = velmora::openFile(p, "rb");
  std::vector<char> buf(1 << 20);
  while (size_t n = std::fread(buf.data(), 1, buf.size(), f)) h.update(std::string_view(buf.data(), n));
  std::fclose(f);
  return velmora::crypto::digestHex(h.finish());
}

// One verified download in this process; prints seconds and peak resident KiB.
int getOnce(const std::string& url, const std::string& sha, int64_t size, const std::string& ca) {
  // A fresh folder for each run, so no package from an earlier run is there to be found.
  velmora::testing::TempDir dir;
  velmora::update::UpdaterOptions o;
  o.dir = dir.path() / "updates";
  o.caFile = ca;
  velmora::update::Updater u(o);
  auto t0 = steady_clock::now();
  auto got = u.get(PkgRef{url, sha, size, {}});
  double s = duration<double>(steady_clock::now() - t0).count();
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().message().c_str());
    return 1;
  }
  // main reads this line back with sscanf, so the order and types must match there.
  std::printf("%f %ld\n", s, velmora::testing::peakMemoryKiB());
  return 0;
}

// Runs a program to its end; its output, or "" when it failed.
std::string run(velmora::platform::Processes& ps, const std::string& program, std::vector<std::string> args) {
  velmora::platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.captureOutput = true;
  auto r = velmora::platform::runAndCapture(ps, o, std::chrono::minutes(5));
  return r && r->first == 0 ? r->second : "";
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark starts itself with --get for each updater run: peak memory is a mark for the
  // whole process, so one process for all runs would mix the two package sizes.
  if (argc == 6 && std::string(argv[1]) == "--get")
    return getOnce(argv[2], argv[3], std::stoll(argv[4]), argv[5]);
  if (argc != 4) {
    std::fprintf(stderr, "usage: update_bench HOST:PORT CA-FILE WWW-FOLDER\n");
    return 2;
  }
  const std::string host = argv[1], ca = argv[2];
  const fs::path www = argv[3];
  auto ps = velmora::platform::makeProcesses();
  const std::string self = velmora::pathToUtf8(fs::canonical("/proc/self/exe"));
  velmora::testing::TempDir out;
  long rss[2] = {0, 0};
  int i = 0;
  for (int mib : {64, 256}) {
    std::string name = "pkg" + std::to_string(mib) + ".exe";
    std::string url = "https://" + host + "/velmora/" + name;
    auto size = static_cast<int64_t>(fs::file_size(www / "velmora" / name));
    std::string sha = hashOf(www / "velmora" / name);
    std::vector<double> ours, peer;
    for (int r = 0; r < 5; r++) {
      std::string line = run(*ps, self, {"--get", url, sha, std::to_string(size), ca});
      double s = 0;
      long kib = 0;
      // A failed child gives "", from which sscanf reads nothing, so failure and malformed output
      // both end here.
      if (std::sscanf(line.c_str(), "%lf %ld", &s, &kib) != 2) {
        std::fprintf(stderr, "updater download failed: %s\n", line.c_str());
        return 1;
      }
      ours.push_back(s);
      // The highest of the five runs counts, not the median.
      rss[i] = std::max(rss[i], kib);
      auto t0 = steady_clock::now();
      if (run(*ps, "/usr/bin/curl",
              {"-sS", "--fail", "--cacert", ca, "-o", velmora::pathToUtf8(out.path() / name), url})
              .empty() &&
          !fs::exists(out.path() / name)) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      peer.push_back(duration<double>(steady_clock::now() - t0).count());
    }
    // Decimal megabytes: a file of exactly 64 MiB is 67.1 MB, so a median of 0.5 s prints as 134
    // MB/s. The ratio divides curl's time by the updater's, so above 1 the updater was faster.
    double mb = static_cast<double>(size) / 1e6;
    std::printf("%3d MiB package: updater %.0f MB/s (verify included), curl -o %.0f MB/s, ratio %.2fx\n", mib,
                mb / median(ours), mb / median(peer), median(peer) / median(ours));
    i++;
  }
  // The packages differ by a factor of four, so a ratio near 1 means memory does not grow with the
  // package, and one near 4 that it does.
  std::printf("updater peak resident memory: 64 MiB package %ld KiB, 256 MiB package %ld KiB (ratio %.2f)\n",
              rss[0], rss[1], static_cast<double>(rss[1]) / static_cast<double>(rss[0]));
  return 0;
}
