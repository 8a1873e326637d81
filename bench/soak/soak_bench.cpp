// Soak of the real launcher's status service: well-behaved clients making requests over
// keep-alive connections while idle connections sit open and slow clients trickle one byte
// a second. Prints the clients' error count and latency percentiles, and the launcher's
// thread and descriptor counts before, during and after. Loopback only; ends by itself.
//
//   soak_bench [SECONDS]   (default 60)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tcp.h"
#include "tests/browser_integration/browser_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono;
using namespace std::chrono_literals;
using velmora::Json;
using velmora::testing::LauncherInstall;
namespace platform = velmora::platform;

namespace {

constexpr int kWorkers = 200;
// The total over all workers, 50 for each. Keep it a multiple of kWorkers: the division below
// rounds down, and the lost requests would never be sent.
constexpr int kRequests = 10000;
constexpr int kIdle = 500;
constexpr int kSlow = 100;

struct Counts {
  size_t threads, fds;
};
Counts countsOf(int pid) {
  return {velmora::testing::threadCount(pid), velmora::testing::openDescriptorCount(pid)};
}

// Null when the connection fails within its 5 s limit; each caller checks for that before use.
std::unique_ptr<platform::TcpConn> dial(uint16_t port) {
  auto c = platform::dialTcp("127.0.0.1", port, 5s);
  return c ? std::move(*c) : nullptr;
}

std::string statusRequest(uint16_t port) {
  return "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Tassiro: 1\r\nOrigin: moz-extension://soak\r\n\r\n";
}

// One reply on a keep-alive connection: the header, then Content-Length bytes.
bool readReply(platform::TcpConn& c, std::string& buf) {
  for (;;) {
    size_t end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The match is exact in spelling and case, and a hit past the header's end belongs to the
      // body, so it counts as no length at all.
      size_t cl = buf.find("Content-Length: ");
      if (cl == std::string::npos || cl > end) return false;
      size_t len = std::stoul(buf.substr(cl + 16));
      if (buf.size() >= end + 4 + len) {
        bool ok = buf.starts_with("HTTP/1.1 200");
        // Removes just this reply. Bytes already read beyond it stay in buf for the next call, so
        // one buffer must stay with one connection.
        buf.erase(0, end + 4 + len);
        return ok;
      }
    }
    char tmp[8192];
    auto n = c.read(tmp, sizeof tmp);
    if (!n || *n == 0) return false;
    buf.append(tmp, *n);
  }
}

double pct(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const seconds runFor(argc > 1 ? std::atoi(argv[1]) : 60);
  // A demo-like install with the Secure browser open behind its tunnel, so every /status
  // also asks after the tunnel's port.
  uint16_t port = velmora::testing::freeLoopbackPort();
  velmora::testing::IpEcho echo(velmora::testing::kTunnelExitIP);
  std::string socks = "127.0.0.1:" + std::to_string(velmora::testing::freeLoopbackPort());
  LauncherInstall install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)},
                                      {"socksAddr", socks},
                                      {"ipEchoURLs", {echo.url()}}});
  velmora::testing::addBrowserInstalls(install, socks);
  // Written before the start, so the launcher finds the tunnel wanted when it comes up.
  velmora::testing::writeText(install.dataDir(), "vpn.txt", "1");
  auto child = install.start({"turvaline"});
  if (!child || !install.waitForLog("tip \"Velmora – VPN connected\"", 15s)) {
    std::fprintf(stderr, "tunnel not up:\n%s\n", install.log().c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);
  // The baseline, taken with the tunnel up and none of the clients connected yet; the wait at the
  // end measures against it.
  Counts idle = countsOf(child->pid());
  const std::string kRequest = statusRequest(port);

  auto start = steady_clock::now();
  auto until = start + runFor;
  std::vector<std::unique_ptr<platform::TcpConn>> idleConns;
  for (int i = 0; i < kIdle; i++) {
    if (auto c = dial(port)) idleConns.push_back(std::move(c));
  }
  std::atomic<bool> stopSlow{false};
  std::vector<std::jthread> slow;
  for (int i = 0; i < kSlow; i++) {
    slow.emplace_back([&] {
      auto c = dial(port);
      // With a five-digit port the request is 91 bytes, so one takes about 91 s to send and stays
      // incomplete throughout a default run.
      for (size_t at = 0; c && !stopSlow && steady_clock::now() < until; at = (at + 1) % kRequest.size()) {
        if (!c->writeAll(std::string_view(kRequest).substr(at, 1))) c = dial(port);
        std::this_thread::sleep_for(1s);
      }
    });
  }

  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<int> errors{0}, done{0};
  std::vector<std::jthread> workers;
  // The requests spread over the run, as a page polling at a steady rate would send them.
  const auto gap = duration_cast<microseconds>(runFor) * kWorkers / kRequests;
  for (int w = 0; w < kWorkers; w++) {
    workers.emplace_back([&, w] {
      std::vector<double> mine;
      auto c = dial(port);
      std::string buf;
      // For 60 s the gap is 1.2 s, and 50 turns fill the run. Workers start 6 ms apart, so
      // together they send about 167 requests a second instead of bursts of 200.
      auto next = start + gap * w / kWorkers;
      for (int i = 0; i < kRequests / kWorkers; i++) {
        std::this_thread::sleep_until(next);
        next += gap;
        // Each turn ends as exactly one error or one answer, so the two counters add up to the
        // requests planned. A turn without a connection is spent on dialling again.
        if (!c) {
          errors++;
          c = dial(port);
          continue;
        }
        // Bounds the write and the read together, so a reply that never comes turns into an error
        // and cannot hold up the join.
        c->setDeadline(steady_clock::now() + 10s);
        auto t0 = steady_clock::now();
        if (!c->writeAll(kRequest) || !readReply(*c, buf)) {
          errors++;
          c = dial(port);
          // Half a reply from the old connection would be taken for the start of the next one.
          buf.clear();
          continue;
        }
        mine.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        done++;
      }
      // Merged once per worker, after its last request, so waiting for the lock never shows up in
      // a latency.
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(runFor / 2);
  Counts during = countsOf(child->pid());
  // Clearing joins the threads, after which latencies can be read without the lock. The slow and
  // idle clients are let go only afterwards, so the load lasts until the last worker is done.
  workers.clear();
  stopSlow = true;
  slow.clear();
  idleConns.clear();

  auto closed = steady_clock::now();
  Counts after = countsOf(child->pid());
  // Both counts must fall back to the baseline or below. If they already have, the loop is skipped
  // and the settling time is near zero; if they never do, it ends just over 30 s.
  while (steady_clock::now() - closed < 30s && (after.threads > idle.threads || after.fds > idle.fds)) {
    std::this_thread::sleep_for(250ms);
    after = countsOf(child->pid());
  }
  double settled = duration<double>(steady_clock::now() - closed).count();

  std::printf(
      "soak %llds: %d of %d well-behaved requests answered, %d errors (goal 0), %d idle and %d slow "
      "clients\n",
      static_cast<long long>(runFor.count()), done.load(), kRequests, errors.load(), kIdle, kSlow);
  std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(latencies, 0.5), pct(latencies, 0.99),
              pct(latencies, 1.0));
  std::printf(
      "threads idle %zu, during %zu, after %zu; descriptors idle %zu, during %zu, after %zu; settled in %.1f "
      "s "
      "(goal <= 30 s)\n",
      idle.threads, during.threads, after.threads, idle.fds, during.fds, after.fds, settled);
  (void)velmora::testing::askToEnd(child->pid());
  child->wait();
  velmora::testing::endInstallProcesses(install);
  // Only errors decide the exit code; latencies, counts and settling time are just printed.
  return errors == 0 ? 0 : 1;
}
