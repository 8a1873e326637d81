// Radar figures on one core:
//   FeedLE with 600 rotating addresses and with a flood of new ones (goal 500,000 adverts/s;
//   the air carries at most ~2,700 legacy advertising PDUs per second and channel);
//   /radar/list of 600 devices over one keep-alive connection while FeedLE runs at 3,000/s,
//   p50 and p99 against nginx serving the same JSON as a static file, and FeedLE's longest
//   call meanwhile.
// Usage: radar_bench [<nginx port> <folder nginx serves>]; run.sh starts the nginx peer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "bench/support/loopback_client.h"
#include "http/http.h"
#include "launcher/radar/radar.h"
#include "launcher/radar/routes.h"
#include "platform/atomic_write.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Every steady phase draws its addresses from 0x100000 up to 0x100000 + 599, so the set of devices
// stays the same however long adverts are fed.
constexpr size_t kRotating = 600;
constexpr double kGoal = 500'000;

// A typical advert: a name, a Fast Pair service and Apple nearby data.
platform::LeAdvert advert(uint64_t addr) {
  platform::LeAdvert a;
  a.addr = addr;
  a.addrType = 1;
  // The strength follows from the address: it runs from -40 to -89, and a device repeats the same
  // value on each advert. Address 0x100000 is 1,048,576, whose remainder by 50 is 26, giving -66.
  a.rssi = -40 - static_cast<int>(addr % 50);
  a.data = std::string("\x02\x01\x06\x0a\x09Kuularid\x03\x03\x2c\xfe\x05\xff\x4c\x00\x10\x05", 22);
  return a;
}

// Calls per second over n calls on one thread. The rotating adverts are built before the clock
// starts, so that figure is FeedLE plus an index.
double feedRate(radar::Radar& r, bool flood, int n) {
  std::vector<platform::LeAdvert> ads;
  for (size_t i = 0; i < kRotating; i++) ads.push_back(advert(0x100000 + i));
  auto start = Steady::now();
  for (int i = 0; i < n; i++) {
    if (flood) {
      // Built inside the timed loop, so the flood figure also carries the cost of making each
      // advert. Its addresses start at 0x200000, clear of the rotating ones.
      r.FeedLE(advert(0x200000 + static_cast<uint64_t>(i)));
    } else {
      r.FeedLE(ads[static_cast<size_t>(i) % kRotating]);
    }
  }
  return n / std::chrono::duration<double>(Steady::now() - start).count();
}

struct Latency {
  double p50 = 0, p99 = 0;
};

// Sends one request at a time for span, so a sample is a full round trip with no queueing behind
// other requests. A failed trip ends the sampling early and keeps what was measured until then.
Latency listLatency(uint16_t port, const std::string& path, std::chrono::seconds span) {
  bench::Conn conn = bench::dial(port);
  std::vector<char> buf(1 << 20);
  std::string req = bench::pageRequest(path, port);
  std::vector<double> us;
  auto end = Steady::now() + span;
  while (Steady::now() < end) {
    auto t0 = Steady::now();
    if (bench::roundTrip(*conn, req, buf) < 0) break;
    us.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
  }
  if (us.empty()) return {};
  std::sort(us.begin(), us.end());
  // Both indexes stay below the size for any non-empty vector: 1,000 samples read places 500 and
  // 990.
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  FakeClock clock;
  {
    // Two radars, so the flood's entries cannot slow the rotating case; the block drops both
    // before the latency part begins.
    radar::Radar rotating("", clock);
    radar::Radar flood("", clock);
    double rot = 0, fl = 0;
    for (int round = 0; round < 3; round++) {
      rot = std::max(rot, feedRate(rotating, false, 600'000));
      fl = std::max(fl, feedRate(flood, true, 200'000));
    }
    std::printf("FeedLE, 600 rotating addresses: %.0f adverts/s; goal %.0f; ratio %.2f\n", rot, kGoal,
                rot / kGoal);
    std::printf("FeedLE, flood of new addresses: %.0f adverts/s; goal %.0f; ratio %.2f\n", fl, kGoal,
                fl / kGoal);
  }
  if (argc < 3) {
    std::printf("/radar/list needs nginx as its peer: run bench/radar/run.sh\n");
    return 0;
  }
  auto nginx = static_cast<uint16_t>(std::atoi(argv[1]));
  std::filesystem::path dir = argv[2];

  radar::Radar r("", clock);
  for (size_t i = 0; i < kRotating; i++) r.FeedLE(advert(0x100000 + i));
  http::Router router;
  radar::registerRadar(router, radar::RadarRoutes{r, [] { return int64_t{0}; }, [] {}});
  auto server = http::Server::listen("127.0.0.1:0");
  if (!server) return 1;
  (*server)->serve(std::ref(router));
  uint16_t ours = (*server)->port();

  std::vector<char> probe(1 << 20);
  bench::Conn conn = bench::dial(ours);
  // Asked before the feeder starts, to learn the body length. The peer's file is filler of that
  // length, since only the byte count has to match.
  long long size = bench::roundTrip(*conn, bench::pageRequest("/radar/list", ours), probe);
  if (std::strncmp(probe.data(), "HTTP/1.1 200", 12) != 0 || size <= 0) {
    std::fprintf(stderr, "/radar/list did not answer 200\n");
    return 1;
  }
  (void)writeFileAtomic(dir / "list.json", std::string(static_cast<size_t>(size), 'x'));

  // The feeder: 3 adverts every millisecond, each call timed.
  std::atomic<bool> stop{false};
  std::atomic<double> worstUs{0};
  // A plain vector that the feeder alone touches while it runs; read it only after the join.
  std::vector<double> feedUs;
  std::jthread feeder([&] {
    uint64_t i = 0;
    auto next = Steady::now();
    while (!stop) {
      for (int k = 0; k < 3; k++, i++) {
        auto t0 = Steady::now();
        r.FeedLE(advert(0x100000 + i % kRotating));
        double us = std::chrono::duration<double, std::micro>(Steady::now() - t0).count();
        feedUs.push_back(us);
        if (us > worstUs) worstUs = us;
      }
      // Steps from the planned time, not from now, so a late wake-up is caught up and the rate
      // holds at 3 x 1,000 adverts a second.
      next += 1ms;
      std::this_thread::sleep_until(next);
    }
  });
  Latency mine{1e9, 1e9}, peer{1e9, 1e9};
  for (int round = 0; round < 3; round++) {
    Latency m = listLatency(ours, "/radar/list", 2s);
    Latency p = listLatency(nginx, "/list.json", 2s);
    // The round with the lowest median wins whole: its p99 comes along, even if another round had
    // a lower one.
    if (m.p50 < mine.p50) mine = m;
    if (p.p50 < peer.p50) peer = p;
  }
  stop = true;
  feeder.join();
  std::printf(
      "/radar/list, 600 devices, %lld bytes, FeedLE at 3,000/s: p50 %.0f us, p99 %.0f us; "
      "nginx static file: p50 %.0f us, p99 %.0f us; p50 ratio %.2f (goal <= 3)\n",
      size, mine.p50, mine.p99, peer.p50, peer.p99, peer.p50 > 0 ? mine.p50 / peer.p50 : 0);
  std::sort(feedUs.begin(), feedUs.end());
  // Six listings of 2 s give about 12 s of feeding, or 36,000 calls, so p99.9 is read at place
  // 35,964.
  std::printf("FeedLE meanwhile: %zu calls, p99.9 %.0f us, longest %.0f us (goal <= 1000)\n", feedUs.size(),
              feedUs.empty() ? 0 : feedUs[feedUs.size() * 999 / 1000], worstUs.load());
  (*server)->stop();
  return 0;
}
