// Loopback HTTP figures of the status service against nginx in the same run:
//   /status requests per second over 64 keep-alive connections (nginx: a static file of the
//   same size), 1 GiB file throughput (nginx: sendfile on), and the wait of a new client
//   while 200 idle keep-alive connections are held.
// Usage: services_bench <nginx port> <folder holding status.json and big.bin>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/loopback_client.h"
#include "http/file_response.h"
#include "http/http.h"
#include "launcher/services/status_service.h"
#include "platform/atomic_write.h"
#include "platform/tcp.h"

namespace {

using namespace velmora;
using bench::Conn;
using bench::dial;
using bench::roundTrip;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

std::string request(const std::string& path, uint16_t port) { return bench::pageRequest(path, port); }

double fileGBps(uint16_t port, const std::string& path) {
  Conn conn = dial(port);
  std::vector<char> buf(256 * 1024);
  auto start = Steady::now();
  long long n = roundTrip(*conn, request(path, port), buf);
  double secs = std::chrono::duration<double>(Steady::now() - start).count();
  return n > 0 ? static_cast<double>(n) / secs / 1e9 : 0;
}

// The slowest of a few requests from a fresh client while 200 idle keep-alive connections stay open.
double idleWaitMs(uint16_t port, const std::string& path) {
  std::vector<Conn> idle;
  std::vector<char> buf(64 * 1024);
  std::string req = request(path, port);
  for (int i = 0; i < 200; i++) {
    idle.push_back(dial(port));
    roundTrip(*idle.back(), req, buf);
  }
  double worst = 0;
  for (int i = 0; i < 5; i++) {
    auto start = Steady::now();
    roundTrip(*dial(port), req, buf);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    // scripts/bench runs every program bare; the peer comes from the script beside this file.
    std::printf("needs nginx as its peer: run bench/services/run.sh\n");
    return 0;
  }
  auto nginx = static_cast<uint16_t>(std::atoi(argv[1]));
  std::filesystem::path dir = argv[2];

  services::StatusOptions options;
  options.folders.installDir = dir;
  options.folders.dataDir = dir;
  options.settings.statusAddr = "127.0.0.1:0";
  options.extensions.push_back(
      {services::StartStep::kMedia, "file", [&](services::ServiceHub& hub) -> Status {
         hub.router().handle("/big.bin", [&](http::Request& r, http::ResponseWriter& w) {
           w.setWriteDeadline(std::nullopt);
           http::serveFile(r, w, dir / "big.bin");
         });
         return {};
       }});
  auto status = services::serveStatus(std::move(options));
  if (!status) return 1;
  uint16_t ours = static_cast<uint16_t>(std::atoi((*status)->address().substr(10).c_str()));

  // The peer serves a file as long as our /status answer.
  std::vector<char> probe(64 * 1024);
  long long statusSize = roundTrip(*dial(ours), request("/status", ours), probe);
  if (std::strncmp(probe.data(), "HTTP/1.1 200", 12) != 0) {
    std::fprintf(stderr, "/status did not answer 200\n");
    return 1;
  }
  (void)writeFileAtomic(dir / "status.json", std::string(static_cast<size_t>(statusSize), 'x'));

  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  double oursRps = 0, nginxRps = 0, oursGB = 0, nginxGB = 0;
  // Best of several alternating rounds, so a busy machine hurts both sides alike.
  for (int round = 0; round < 3; round++) {
    oursRps = std::max(oursRps, bench::requestsPerSecond(ours, request("/status", ours), 64, 3s));
    nginxRps = std::max(nginxRps, bench::requestsPerSecond(nginx, request("/status.json", nginx), 64, 3s));
  }
  for (int round = 0; round < 7; round++) {
    oursGB = std::max(oursGB, fileGBps(ours, "/big.bin"));
    nginxGB = std::max(nginxGB, fileGBps(nginx, "/big.bin"));
  }
  std::printf("/status, 64 keep-alive connections: %.0f req/s; nginx small file: %.0f req/s; ratio %.2f\n",
              oursRps, nginxRps, ratio(oursRps, nginxRps));
  std::printf("1 GiB file: %.2f GB/s; nginx sendfile: %.2f GB/s; ratio %.2f\n", oursGB, nginxGB,
              ratio(oursGB, nginxGB));
  std::printf("new client beside 200 idle keep-alive connections: worst %.2f ms; nginx: %.2f ms\n",
              idleWaitMs(ours, "/status"), idleWaitMs(nginx, "/status.json"));
  return 0;
}
