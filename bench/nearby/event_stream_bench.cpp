// The page's event stream (/nearby/events) against nginx serving the same ndjson lines as
// a static file, in bytes per second, for small and large feed frames. Goal: at least 0.8x.
// Usage: bench_nearby_event_stream <nginx port> <folder nginx serves>; run.sh starts nginx.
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

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;
constexpr std::string_view kEnd = "end-of-bench";

constexpr std::string_view kKey = "bt:0A:00:00:00:00:01";

std::string frameData(size_t size, int i, bool last) {
  std::string data(size, static_cast<char>('a' + i % 26));
  if (last) data.replace(0, kEnd.size(), kEnd);
  return data;
}

// Reads the stream until the last frame's marker; the seconds from the first emit.
double streamSeconds(nearby::Nearby& n, uint16_t port, size_t size, int count) {
  bench::Conn conn = bench::dial(port);
  if (!conn->writeAll(bench::pageRequest("/nearby/events", port))) std::exit(1);
  std::vector<char> buf(1 << 16);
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
    for (int i = 0; i < count; i++) n.emitFrame("feed_frame", kKey, frameData(size, i, i == count - 1));
  });
  tail.clear();
  for (;;) {
    auto got = conn->read(buf.data(), buf.size());
    if (!got || *got == 0) return 0;
    tail.append(buf.data(), *got);
    if (tail.find(kEnd) != std::string::npos) break;
    tail.erase(0, tail.size() > kEnd.size() ? tail.size() - kEnd.size() : 0);
  }
  return std::chrono::duration<double>(Steady::now() - start).count();
}

double fileSeconds(uint16_t port, const std::string& path, long long& bytes) {
  bench::Conn conn = bench::dial(port);
  std::vector<char> buf(1 << 20);
  auto start = Steady::now();
  bytes = bench::roundTrip(*conn, bench::pageRequest(path, port), buf);
  return std::chrono::duration<double>(Steady::now() - start).count();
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
  for (Case c : {Case{"200 B frames", 200, 200'000}, Case{"16 KiB frames", 16384, 4'000},
                 Case{"1 MiB frames", 1 << 20, 100}}) {
    std::string file;
    for (int i = 0; i < c.count; i++) {
      file += encodeJson(OrderedJson{
                  {"type", "feed_frame"}, {"key", kKey}, {"data", frameData(c.size, i, i == c.count - 1)}}) +
              "\n";
    }
    (void)writeFileAtomic(dir / "events.ndjson", file);
    double mine = 1e9, peer = 1e9;
    long long bytes = 0;
    for (int round = 0; round < 3; round++) {
      mine = std::min(mine, streamSeconds(n, ours, c.size, c.count));
      peer = std::min(peer, fileSeconds(nginx, "/events.ndjson", bytes));
    }
    if (bytes != static_cast<long long>(file.size())) std::fprintf(stderr, "nginx sent %lld bytes\n", bytes);
    double mineRate = file.size() / mine, peerRate = file.size() / peer;
    std::printf("event stream, %s, %.1f MB: %.0f MB/s; nginx file: %.0f MB/s; ratio %.2f (goal >= 0.8)\n",
                c.name, file.size() / 1e6, mineRate / 1e6, peerRate / 1e6, mineRate / peerRate);
  }
  (*server)->stop();
  return 0;
}
