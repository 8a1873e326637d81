// The media libraries against their peers, in one run (bench/media/run.sh starts nginx):
//   walk     List() of 20000 media files in 400 folders beside 10000 others, against find
//   tags     the tags of 5000 MP3s with 64 KiB covers, against mutagen's ID3(), and the
//            bytes read per file
//   download one 1 GiB /media/file download from the real launcher, against nginx (sendfile)
//   ranges   206 answers per second on 8 keep-alive connections, against nginx, with a bare
//            file handler on the same HTTP layer and the library in this process beside it
//   upload   2 GiB through /media/upload, against nginx's PUT (both by curl -T) and cp, with
//            the launcher's resident memory before and after
// Usage: media_bench NGINX_PORT NGINX_ROOT WORK_FOLDER [walk|tags|download|ranges|upload]...
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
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

double rangesPerSecond(uint16_t port, const std::string& target, uint64_t fileSize) {
  const int conns = 8;
  const auto span = 3s;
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
  if (parts.contains("ranges")) {
    double ourRanges = rangesPerSecond(port, target, size);
    double peerRanges = rangesPerSecond(nginxPort, "/big.mp4", size);
    ratioLine("ranges", ourRanges, peerRanges, "req/s", "nginx", true);
    {
      // The HTTP layer's own ceiling: the same file from a bare file handler, no library.
      auto bare = http::Server::listen("127.0.0.1:0");
      if (bare) {
        (*bare)->serve([&](http::Request& r, http::ResponseWriter& w) { http::serveFile(r, w, big); });
        ratioLine("ranges", rangesPerSecond((*bare)->port(), "/big.mp4", size), peerRanges, "req/s", "nginx",
                  true);
        fmt::print("(the line above: a bare file handler on the same HTTP layer)\n");
        (*bare)->stop();
      }
      // The library itself in this process, to tell its cost from the launcher's other work.
      auto lib = media::newMedia(work / "ranges.json", work, media::platformEnv());
      auto server = http::Server::listen("127.0.0.1:0");
      if (lib->SetRoots({nginxRoot.string()}) && server) {
        http::Router router;
        media::registerMedia(router, *lib);
        (*server)->serve([&](http::Request& r, http::ResponseWriter& w) { router(r, w); });
        std::string id;
        for (const auto& i : lib->List()) {
          if (i.Name == "big.mp4") id = i.ID;
        }
        std::string own = "/media/file?t=" + lib->Token() + "&id=" + id;
        ratioLine("ranges", rangesPerSecond((*server)->port(), own, size), peerRanges, "req/s", "nginx",
                  true);
        fmt::print("(the line above: the video library's /file route in the benchmark's own process)\n");
        (*server)->stop();
      }
    }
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
  int pid = launcher->pid();
  uint64_t before = testing::residentBytes(pid);
  // Each run starts with nothing left to write back, so none pays for the one before.
  auto timed = [&](const std::string& cmd) {
    run("sync");
    auto t0 = Clock::now();
    run(cmd);
    return seconds(Clock::now() - t0);
  };
  double up = timed("curl -sf -o /dev/null -H 'X-Tassiro: 1' -X POST -T '" + src.string() + "' '" + base +
                    "/media/upload?name=upload.mp4'");
  uint64_t after = testing::residentBytes(pid);
  uint64_t peak = testing::peakResidentBytes(pid);
  double put = timed("curl -sf -o /dev/null -T '" + src.string() + "' '" + nginxBase + "/dav/upload.bin'");
  double cp = timed("cp '" + src.string() + "' '" + (work / "copy.bin").string() + "'");
  double gib = static_cast<double>(upSize) / static_cast<double>(1ULL << 30);
  ratioLine("upload", gib / up, gib / put, "GiB/s", "nginx PUT", true);
  ratioLine("upload", gib / up, gib / cp, "GiB/s", "cp", true);
  fmt::print("upload: launcher resident {:.1f} MB before, {:.1f} MB after (+{:.1f} MB), peak {:.1f} MB\n",
             static_cast<double>(before) / 1e6, static_cast<double>(after) / 1e6,
             (static_cast<double>(after) - static_cast<double>(before)) / 1e6,
             static_cast<double>(peak) / 1e6);
  std::error_code ec;
  fs::remove(work / "copy.bin", ec);
  fs::remove(nginxRoot / "dav" / "upload.bin", ec);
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
