// The page's event stream (/nearby/events) against nginx serving the same ndjson lines as
// a static file, in bytes per second, for small and large feed frames. Goal: at least 0.8x
// nginx's sendfile path; its copying path is printed beside it.
// Usage: bench_nearby_event_stream <nginx port> <folder nginx serves> [case [times]]; run.sh
// starts nginx. Times multiplies every case's frame count: the default run lasts a few ms per
// round, where both servers' start-up counts; longer rounds show the steady state.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "bench/support/loopback_client.h"
#include "http/http.h"
#include "launcher/nearby/nearby.h"
#include "launcher/nearby/routes.h"
#include "platform/atomic_write.h"
#include "platform/process.h"
#include "tests/support/processes.h"

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;
constexpr std::string_view kEnd = "end-of-bench";

constexpr std::string_view kKey = "bt:0A:00:00:00:00:01";

std::string frameData(size_t size, int i, bool last) {
  std::string data(size, static_cast<char>('a' + i % 26));
  // At the very end, so the reader looks for it in the last bytes it got only.
  if (last) data.replace(data.size() - kEnd.size(), kEnd.size(), kEnd);
  return data;
}

// Both clients read through a buffer of this size.
constexpr size_t kReadBuffer = 1 << 20;

// Reads the stream until the last frame's marker; the seconds from the first emit. The
// frames' data is made beforehand, as a feed link holds it before the emit.
double streamSeconds(nearby::Nearby& n, uint16_t port, size_t size, int count) {
  std::vector<std::string> data;
  for (int i = 0; i < 26; i++) data.push_back(frameData(size, i, false));
  std::string last = frameData(size, count - 1, true);
  bench::Conn conn = bench::dial(port);
  if (!conn->writeAll(bench::pageRequest("/nearby/events", port))) std::exit(1);
  std::vector<char> buf(kReadBuffer);
  std::string tail;
  // The state line first: the stream is subscribed.
  while (tail.find("\"state\"") == std::string::npos) {
    auto got = conn->read(buf.data(), buf.size());
    if (!got || *got == 0) std::exit(1);
    tail.append(buf.data(), *got);
  }
  auto start = Steady::now();
  std::jthread producer([&] {
    // As a feed link's reader hands each message on.
    for (int i = 0; i < count; i++) n.emitFrame("feed_frame", kKey, i == count - 1 ? last : data[i % 26]);
  });
  tail.clear();
  for (;;) {
    auto got = conn->read(buf.data(), buf.size());
    if (!got || *got == 0) return 0;
    // The stream ends with the marker, the line's end and the chunk's CRLF.
    std::string_view fresh(buf.data(), *got);
    tail.append(fresh.substr(fresh.size() - std::min<size_t>(fresh.size(), 64)));
    if (tail.find(kEnd) != std::string::npos) break;
    tail.erase(0, tail.size() > 64 ? tail.size() - 64 : 0);
  }
  return std::chrono::duration<double>(Steady::now() - start).count();
}

double fileSeconds(uint16_t port, const std::string& path, long long& bytes) {
  bench::Conn conn = bench::dial(port);
  std::vector<char> buf(kReadBuffer);
  auto start = Steady::now();
  bytes = bench::roundTrip(*conn, bench::pageRequest(path, port), buf);
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// What an open page costs that gets an event now and then: the growth of our resident
// memory after a few small events each taken at once, as the stream takes them.
void sparseStreamMemory(nearby::Nearby& n) {
  int self = platform::makeProcesses()->selfPid();
  uint64_t before = testing::residentBytes(self);
  auto ch = n.events().subscribe();
  for (int i = 0; i < 20; i++) {
    n.emitFrame("feed_frame", kKey, std::string(200, 'a'));
    nearby::LineBatch batch;
    (void)ch->take(batch, kReadBuffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("an open stream after 20 sparse events: %+.1f MB resident\n",
              (static_cast<double>(testing::residentBytes(self)) - static_cast<double>(before)) / 1e6);
  n.events().unsubscribe(ch);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("needs nginx as its peer: run bench/nearby/run.sh\n");
    return 0;
  }
  auto nginx = static_cast<uint16_t>(std::atoi(argv[1]));
  std::filesystem::path dir = argv[2];

  nearby::NearbyOptions o;
  nearby::Nearby n(std::move(o));
  http::Router router;
  nearby::NearbyRoutes routes(n, router, systemClock());
  auto server = http::Server::listen("127.0.0.1:0");
  if (!server) return 1;
  (*server)->serve(std::ref(router));
  uint16_t ours = (*server)->port();

  struct Case {
    const char* name;
    size_t size;
    int count;
  };
  // An optional third argument picks one case by its frame size in bytes (200, 16384,
  // 1048576) or by its name ("200 B", "16 KiB", "1 MiB"); "all" runs every case.
  std::string only = argc > 3 ? argv[3] : "";
  const int times = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  if (only.empty() || only == "all") sparseStreamMemory(n);
  for (Case c : {Case{"200 B frames", 200, 200'000}, Case{"16 KiB frames", 16384, 4'000},
                 Case{"1 MiB frames", 1 << 20, 100}}) {
    if (!only.empty() && only != "all" && only != std::to_string(c.size) &&
        !std::string_view(c.name).starts_with(only))
      continue;
    c.count *= times;
    std::string file;
    for (int i = 0; i < c.count; i++) {
      file += encodeJson(OrderedJson{
                  {"type", "feed_frame"}, {"key", kKey}, {"data", frameData(c.size, i, i == c.count - 1)}}) +
              "\n";
    }
    (void)writeFileAtomic(dir / "events.ndjson", file);
    // Rounds interleave ours and the two peers; the machine is shared, so the median and
    // the spread of the rounds' ratios are what the figures say. nginx's usual static
    // path sends the file with sendfile, straight from the page cache; without it nginx
    // copies the bytes through its own buffers, as a server making its lines must.
    std::vector<double> mine, sendfile, copied;
    for (int round = 0; round < 5; round++) {
      long long bytes = 0;
      mine.push_back(file.size() / streamSeconds(n, ours, c.size, c.count));
      sendfile.push_back(file.size() / fileSeconds(nginx, "/events.ndjson", bytes));
      if (bytes != static_cast<long long>(file.size()))
        std::fprintf(stderr, "nginx sent %lld bytes\n", bytes);
      copied.push_back(file.size() / fileSeconds(nginx, "/copied/events.ndjson", bytes));
      if (bytes != static_cast<long long>(file.size()))
        std::fprintf(stderr, "nginx sent %lld bytes\n", bytes);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    auto versus = [&](const std::vector<double>& peer) {
      std::vector<double> r;
      for (size_t i = 0; i < peer.size(); i++) r.push_back(mine[i] / peer[i]);
      auto [lo, hi] = std::minmax_element(r.begin(), r.end());
      return fmt::format("{:.0f} MB/s, ratio {:.2f} (rounds {:.2f}-{:.2f})", median(peer) / 1e6, median(r),
                         *lo, *hi);
    };
    std::printf(
        "event stream, %s, %.1f MB, median of 5 rounds: %.0f MB/s; nginx sendfile: %s, goal >= 0.8; "
        "nginx copying: %s\n",
        c.name, file.size() / 1e6, median(mine) / 1e6, versus(sendfile).c_str(), versus(copied).c_str());
  }
  (*server)->stop();
  return 0;
}
