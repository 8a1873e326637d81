// The media libraries against their peers, in one run (bench/media/run.sh starts nginx):
//   walk     List() of 20000 media files in 400 folders beside 10000 others, against find
//   tags     the tags of 5000 MP3s with 64 KiB covers, against mutagen's ID3(), and the
//            bytes read per file
//   download one 1 GiB /media/file download from the real launcher, against nginx (sendfile)
//   ranges   206 answers per second on 8 keep-alive connections, against nginx, with a bare
//            file handler on the same HTTP layer and the library in this process beside it,
//            and the CPU time the launcher and nginx spend per answer
//   upload   2 GiB through /media/upload, against nginx's PUT (both by curl -T) and cp, with
//            the CPU time per GiB and the launcher's resident memory before and after
// Ranges and uploads are measured in interleaved rounds and reported as medians, with the
// servers pinned to the same cores (run.sh chooses them).
// Usage: media_bench NGINX_PORT NGINX_ROOT WORK_FOLDER [walk|tags|download|ranges|upload]...
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "http/file_response.h"
#include "http/http.h"
#include "launcher/media/audio_tags.h"
#include "launcher/media/media.h"
#include "launcher/media/media_routes.h"
#include "platform/send_file.h"
#include "platform/tcp.h"
#include "tests/support/audio_tag_fixtures.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename F>
double bestOf(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, seconds(Clock::now() - t0));
  }
  return best;
}

void ratioLine(const char* what, double ours, double peer, const char* unit, const char* peerName,
               bool higherIsBetter) {
  double ratio = higherIsBetter ? ours / peer : peer / ours;
  fmt::print("{:<10} velmora {:10.3f} {}   {} {:10.3f} {}   ratio {:.2f}x (>1 is better for velmora)\n", what,
             ours, unit, peerName, peer, unit, ratio);
}

void writeBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string run(const std::string& cmd) {
  auto r = testing::runCommand(cmd);
  if (r.status != 0) fmt::print(stderr, "command failed ({}): {}\n{}\n", r.status, cmd, r.output);
  return r.output;
}

void benchWalk(const fs::path& work) {
  fs::path tree = work / "walk";
  if (!fs::exists(tree / "done")) {
    for (int d = 0; d < 400; d++) {
      fs::path dir = tree / fmt::format("folder{:03}", d);
      fs::create_directories(dir);
      for (int f = 0; f < 50; f++) std::ofstream(dir / fmt::format("clip{:02}.mp4", f)) << "m";
      for (int f = 0; f < 25; f++) std::ofstream(dir / fmt::format("note{:02}.txt", f)) << "o";
    }
    std::ofstream(tree / "done");
  }
  auto m = media::newMedia(work / "walk.json", work, media::platformEnv());
  if (!m->SetRoots({tree.string()})) return;
  size_t count = 0;
  double ours = bestOf(5, [&] { count = m->List().size(); });
  std::string find = "find '" + tree.string() + "' -type f -printf '%s %T@ %P\\n' > /dev/null";
  double peer = bestOf(5, [&] { run(find); });
  fmt::print("walk: {} items listed\n", count);
  ratioLine("walk", ours * 1000, peer * 1000, "ms", "find", false);
}

constexpr uint64_t kAudioBytes = 200000;  // the stand-in for the audio after the tag

void benchTags(const fs::path& work) {
  using namespace media::fixtures;
  fs::path dir = work / "tags";
  const int files = 5000;
  std::string cover(64 * 1024, '\xAB');
  if (!fs::exists(dir / "done")) {
    for (int i = 0; i < files; i++) {
      std::string body = frame(3, "TIT2", text("Song " + std::to_string(i))) +
                         frame(3, "TPE1", text("Artist")) + frame(3, "TALB", text("Album")) +
                         frame(3, "APIC", apic("image/jpeg", "cover", cover));
      writeBytes(dir / fmt::format("song{:04}.mp3", i), tag(3, body, 512) + std::string(kAudioBytes, '\xFF'));
    }
    std::ofstream(dir / "done");
  }
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".mp3") paths.push_back(e.path());
  }
  double ours = bestOf(3, [&] {
    media::TagCache cache;  // a fresh cache reads every file
    media::AudioTags t;
    for (const auto& p : paths) (void)cache.tags(p, fs::file_size(p), 0, t);
  });
  // Bytes each file costs to read: the reads the tag reader makes.
  struct Counting final : media::TagSource {
    explicit Counting(media::TagSource& s) : inner(s) {}
    size_t readAt(uint64_t offset, std::span<char> buf) override {
      size_t n = inner.readAt(offset, buf);
      bytes += n;
      return n;
    }
    media::TagSource& inner;
    uint64_t bytes = 0;
  };
  uint64_t total = 0;
  for (const auto& p : paths) {
    auto f = platform::openFileReader(p);
    if (!f) continue;
    media::FileTagSource src(**f);
    Counting counting(src);
    (void)media::readTags(counting, (*f)->size());
    total += counting.bytes;
  }
  std::string py = "/usr/bin/python3 -c \"import glob; from mutagen.id3 import ID3";
  double start = bestOf(3, [&] { run(py + "\""); });
  double peer = bestOf(3, [&] { run(py + "; [ID3(f) for f in glob.glob('" + dir.string() + "/*.mp3')]\""); });
  peer = std::max(peer - start, 1e-9);  // the interpreter's start is no tag reading
  uint64_t tagBytes = paths.empty() ? 0 : fs::file_size(paths[0]) - kAudioBytes - cover.size();
  fmt::print(
      "tags: {} files, {:.0f} bytes read per file (the tag without its cover: {} bytes, with padding)\n",
      paths.size(), static_cast<double>(total) / static_cast<double>(paths.size()), tagBytes);
  ratioLine("tags", ours * 1000, peer * 1000, "ms", "mutagen", false);
}

// One keep-alive connection sending range requests until the deadline; counts 206s.
uint64_t rangeLoop(uint16_t port, const std::string& target, uint64_t fileSize, Clock::time_point until,
                   unsigned seed) {
  auto c = platform::dialTcp("127.0.0.1", port, 2s);
  if (!c) return 0;
  (*c)->setDeadline(until + 10s);
  std::mt19937_64 rnd(seed);
  uint64_t ok = 0;
  std::string buf;
  char chunk[65536];
  while (Clock::now() < until) {
    uint64_t start = rnd() % (fileSize - 4096);
    std::string req = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nRange: bytes={}-{}\r\n\r\n",
                                  target, port, start, start + 4095);
    if (!(*c)->writeAll(req)) return ok;
    size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      auto n = (*c)->read(chunk, sizeof chunk);
      if (!n || *n == 0) return ok;
      buf.append(chunk, *n);
    }
    std::string head = buf.substr(0, headEnd);
    size_t cl = head.find("Content-Length: ");
    if (cl == std::string::npos) cl = head.find("content-length: ");
    if (cl == std::string::npos) return ok;
    size_t len = std::stoull(head.substr(cl + 16));
    while (buf.size() < headEnd + 4 + len) {
      auto n = (*c)->read(chunk, sizeof chunk);
      if (!n || *n == 0) return ok;
      buf.append(chunk, *n);
    }
    if (head.starts_with("HTTP/1.1 206") && len == 4096) ok++;
    buf.erase(0, headEnd + 4 + len);
  }
  return ok;
}

double rangesPerSecond(uint16_t port, const std::string& target, uint64_t fileSize, Clock::duration span) {
  const int conns = 8;
  std::atomic<uint64_t> total{0};
  auto until = Clock::now() + span;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < conns; i++)
      threads.emplace_back(
          [&, i] { total += rangeLoop(port, target, fileSize, until, static_cast<unsigned>(i)); });
  }
  return static_cast<double>(total) / seconds(span);
}

// Cores from run.sh: the servers (nginx, the launcher, the servers in this process) share
// BENCH_SERVER_CPUS, the client threads of this program BENCH_CLIENT_CPUS, so the servers
// compete for the same cores and never with their client. Unset: no pinning.
std::string cpusFor(const char* var) {
  const char* v = std::getenv(var);
  return v != nullptr ? v : "";
}

void pinThread(long tid, const std::string& cpus, bool allThreads = false) {
  if (!cpus.empty()) run(fmt::format("taskset {}pc '{}' {} > /dev/null", allThreads ? "-a" : "-", cpus, tid));
}

// The calling thread's id: /proc/thread-self names it as "PID/task/TID".
long thisThread() { return std::stol(fs::read_symlink("/proc/thread-self").filename().string()); }

// While alive, this thread runs on the server cores: the threads it starts inherit them.
struct OnServerCores {
  OnServerCores() { pinThread(thisThread(), cpusFor("BENCH_SERVER_CPUS")); }
  ~OnServerCores() { pinThread(thisThread(), cpusFor("BENCH_CLIENT_CPUS")); }
};

struct Spread {
  double median, low, high;
};

Spread spreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// One contender of an interleaved comparison: run() measures once and gives its figure.
struct Contender {
  std::string name;
  std::function<double()> run;
  std::function<double()> cpu;  // CPU seconds its server has used so far; empty: not its own
  std::vector<double> figures;
  double cpuUsed = 0;
};

// How to tell the CPU time a contender's server spent on one piece of work: the work one
// round did from its figure, and the name of the piece with the scale it is shown in.
struct CpuPer {
  std::function<double(double figure)> work;
  const char* piece;
  double scale;
  const char* unit;
};

// Measures the contenders in turns, rounds times, the order rotated every round so none
// always runs right after the same other; the first is the peer. Prints each figure's
// median and spread, and the median of each round's ratio to the peer with its lowest and
// highest round (a loaded machine moves both figures of a round together).
void interleaved(const char* what, int rounds, std::vector<Contender>& all, const char* unit,
                 bool higherIsBetter, const CpuPer& per) {
  for (int r = 0; r < rounds; r++) {
    for (size_t i = 0; i < all.size(); i++) {
      Contender& c = all[(i + static_cast<size_t>(r)) % all.size()];
      double cpu0 = c.cpu ? c.cpu() : 0;
      c.figures.push_back(c.run());
      if (c.cpu) c.cpuUsed += c.cpu() - cpu0;
    }
  }
  const Contender& peer = all.front();
  for (const auto& c : all) {
    Spread f = spreadOf(c.figures);
    std::string line = fmt::format("{:<8} {:<34} median {:10.3f} {} (lowest {:.3f}, highest {:.3f})", what,
                                   c.name, f.median, unit, f.low, f.high);
    if (&c != &peer) {
      std::vector<double> ratios;
      for (size_t r = 0; r < c.figures.size(); r++)
        ratios.push_back(higherIsBetter ? c.figures[r] / peer.figures[r] : peer.figures[r] / c.figures[r]);
      Spread q = spreadOf(ratios);
      line += fmt::format("   ratio to {} {:.2f}x ({:.2f}-{:.2f})", peer.name, q.median, q.low, q.high);
    }
    if (c.cpu) {
      double work = 0;
      for (double figure : c.figures) work += per.work(figure);
      line += fmt::format("   CPU {:.1f} {} per {}", c.cpuUsed / work * per.scale, per.unit, per.piece);
    }
    fmt::print("{}\n", line);
  }
  fmt::print("({} rounds; a ratio above 1 is better for velmora)\n", rounds);
}

// The CPU time the nginx workers have used, in seconds.
double nginxCpuSeconds(const fs::path& pidFile) {
  std::ifstream in(pidFile);
  int master = 0;
  in >> master;
  double total = 0;
  std::istringstream workers(run(fmt::format("pgrep -P {}", master)));
  for (int pid; workers >> pid;) total += testing::cpuSeconds(pid);
  return total;
}

// Seconds for curl to fetch url to nowhere.
double curlGet(const std::string& url) {
  auto t0 = Clock::now();
  run("curl -sf -o /dev/null '" + url + "'");
  return seconds(Clock::now() - t0);
}

// Ends the launcher, then the stand-in browser, which outlives it as a real one would.
struct LauncherStopper {
  platform::Child* launcher;
  fs::path starts;  // the browser's starts: one JSON line with the pid each
  ~LauncherStopper() {
    testing::endLauncher(launcher);
    std::ifstream in(starts);
    std::string line;
    while (std::getline(in, line)) {
      if (auto doc = parseJson(line); doc && (*doc)["pid"].is_number_integer())
        (void)testing::askToEnd((*doc)["pid"]);
    }
  }
};

void benchServing(uint16_t nginxPort, const fs::path& nginxRoot, const fs::path& work,
                  const std::set<std::string>& parts) {
  const uint64_t size = 1ULL << 30;
  fs::path big = nginxRoot / "big.mp4";
  if (!fs::exists(big) || fs::file_size(big) != size)
    run("head -c " + std::to_string(size) + " /dev/urandom > '" + big.string() + "'");
  // Written out and read once, so no measurement pays for the file's writeback.
  run("sync -f '" + big.string() + "' && cat '" + big.string() + "' > /dev/null");

  uint16_t port = testing::freeLoopbackPort();
  testing::LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)}});
  // A browser keeps the launcher running (it ends when none is left).
  fs::path browser = install.installDir() / "uhilduv" / "LibreWolf" / "librewolf";
  fs::create_directories(browser.parent_path());
  fs::copy_file(testing::binDir() / "fake-browser", browser);
  auto launcher = install.start({"uhilduv"});
  LauncherStopper stopper{launcher.get(), install.dataDir() / "profiles" / "uhilduv" / "fake-browser.jsonl"};
  if (!launcher || !testing::statusOf(port, 10s)) {
    fmt::print(stderr, "launcher did not start: {}\n", install.log());
    return;
  }
  const int pid = launcher->pid();
  pinThread(pid, cpusFor("BENCH_SERVER_CPUS"), true);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
    HttpRequest r;
    r.method = method;
    r.url = base + target;
    r.headers = {{"X-Tassiro", "1"}};
    r.body = body;
    r.timeout = 60s;
    auto resp = httpFetch(r);
    return resp ? *resp : HttpResponse{};
  };
  (void)call("POST", "/media/roots", Json{{"roots", Json::array({nginxRoot.string()})}}.dump());
  auto list = parseJson(call("GET", "/media/list?fresh=1", "").body);
  std::string target;
  if (list) {
    for (const auto& i : (*list)["items"]) {
      if (i["name"] == "big.mp4")
        target = "/media/file?t=" + (*list)["token"].get<std::string>() + "&id=" + i["id"].get<std::string>();
    }
  }
  if (target.empty()) {
    fmt::print(stderr, "big.mp4 not listed\n");
    return;
  }
  std::string nginxBase = "http://127.0.0.1:" + std::to_string(nginxPort);
  if (parts.contains("download")) {
    (void)curlGet(base + target);  // both from the page cache
    (void)curlGet(nginxBase + "/big.mp4");
    double ours = 1e30, peer = 1e30;
    for (int i = 0; i < 3; i++) {
      ours = std::min(ours, curlGet(base + target));
      peer = std::min(peer, curlGet(nginxBase + "/big.mp4"));
    }
    ratioLine("download", 1.0 / ours, 1.0 / peer, "GiB/s", "nginx", true);
  }
  const fs::path nginxPid = nginxRoot.parent_path() / "nginx.pid";
  auto launcherCpu = [pid] { return testing::cpuSeconds(pid); };
  auto nginxCpu = [&] { return nginxCpuSeconds(nginxPid); };
  if (parts.contains("ranges")) {
    const auto span = 1s;
    CpuPer perRequest{[&](double perSecond) { return perSecond * seconds(span); }, "request", 1e6, "us"};
    // The HTTP layer's own ceiling: the same file from a bare file handler, no library.
    // And the library itself in this process, to tell its cost from the launcher's other work.
    auto lib = media::newMedia(work / "ranges.json", work, media::platformEnv());
    auto bare = http::Server::listen("127.0.0.1:0");
    auto own = http::Server::listen("127.0.0.1:0");
    if (!bare || !own || !lib->SetRoots({nginxRoot.string()})) {
      fmt::print(stderr, "no servers in this process\n");
      return;
    }
    http::Router router;
    media::registerMedia(router, *lib);
    {
      OnServerCores cores;
      (*bare)->serve([&](http::Request& r, http::ResponseWriter& w) { http::serveFile(r, w, big); });
      (*own)->serve([&](http::Request& r, http::ResponseWriter& w) { router(r, w); });
    }
    std::string ownTarget;
    for (const auto& i : lib->List()) {
      if (i.Name == "big.mp4") ownTarget = "/media/file?t=" + lib->Token() + "&id=" + i.ID;
    }
    auto ranges = [&](uint16_t p, const std::string& t) {
      return [&, p, t] { return rangesPerSecond(p, t, size, span); };
    };
    std::vector<Contender> all{
        {"nginx", ranges(nginxPort, "/big.mp4"), nginxCpu},
        {"launcher /media/file", ranges(port, target), launcherCpu},
        {"bare file handler, this process", ranges((*bare)->port(), "/big.mp4"), {}},
        {"library /file, this process", ranges((*own)->port(), ownTarget), {}},
    };
    interleaved("ranges", 9, all, "req/s", true, perRequest);
    (*bare)->stop();
    (*own)->stop();
    if (launcher->waitFor(0ms)) {
      fmt::print(stderr, "the launcher ended during the range requests:\n{}\n", install.log());
      return;
    }
  }
  if (!parts.contains("upload")) return;

  // Upload 2 GiB: the launcher through /media/upload, nginx through PUT, and a plain copy.
  fs::path src = work / "upload.bin";
  const uint64_t upSize = 2ULL << 30;
  if (!fs::exists(src) || fs::file_size(src) != upSize)
    run("head -c " + std::to_string(upSize) + " /dev/urandom > '" + src.string() + "'");
  run("cat '" + src.string() + "' > /dev/null");
  uint64_t before = testing::residentBytes(pid);
  const double gib = static_cast<double>(upSize) / static_cast<double>(1ULL << 30);
  fs::path uploads = install.root() / "home" / "Videos" / "Velmora";
  // GiB/s of one run; each starts with nothing left to write back, so none pays for the one
  // before, and what it stored is removed afterwards.
  auto timed = [&](std::string cmd, fs::path stored) {
    return [&, cmd, stored] {
      run("sync");
      auto t0 = Clock::now();
      run(cmd);
      double rate = gib / seconds(Clock::now() - t0);
      std::error_code ec;
      if (stored.empty()) {
        for (const auto& e : fs::directory_iterator(uploads, ec)) fs::remove(e.path(), ec);
      } else {
        fs::remove(stored, ec);
      }
      return rate;
    };
  };
  std::vector<Contender> all{
      {"nginx PUT",
       timed("curl -sf -o /dev/null -T '" + src.string() + "' '" + nginxBase + "/dav/upload.bin'",
             nginxRoot / "dav" / "upload.bin"),
       nginxCpu},
      {"launcher /media/upload",
       timed("curl -sf -o /dev/null -H 'X-Tassiro: 1' -X POST -T '" + src.string() + "' '" + base +
                 "/media/upload?name=upload.mp4'",
             {}),
       launcherCpu},
      {"cp",
       timed("cp '" + src.string() + "' '" + (work / "copy.bin").string() + "'", work / "copy.bin"),
       {}},
  };
  interleaved("upload", 5, all, "GiB/s", true, {[&](double) { return gib; }, "GiB", 1, "s"});
  uint64_t after = testing::residentBytes(pid);
  uint64_t peak = testing::peakResidentBytes(pid);
  fmt::print("upload: launcher resident {:.1f} MB before, {:.1f} MB after (+{:.1f} MB), peak {:.1f} MB\n",
             static_cast<double>(before) / 1e6, static_cast<double>(after) / 1e6,
             (static_cast<double>(after) - static_cast<double>(before)) / 1e6,
             static_cast<double>(peak) / 1e6);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  if (argc < 4) {
    // scripts/bench runs every program bare; the peers come from the script beside this file.
    std::printf("needs nginx as its peer: run bench/media/run.sh\n");
    return 0;
  }
  auto port = static_cast<uint16_t>(std::stoi(argv[1]));
  std::filesystem::path root = argv[2], work = argv[3];
  std::set<std::string> parts(argv + 4, argv + argc);
  if (parts.empty()) parts = {"walk", "tags", "download", "ranges", "upload"};
  if (parts.contains("walk")) velmora::benchWalk(work);
  if (parts.contains("tags")) velmora::benchTags(work);
  if (parts.contains("download") || parts.contains("ranges") || parts.contains("upload"))
    velmora::benchServing(port, root, work, parts);
  return 0;
}
