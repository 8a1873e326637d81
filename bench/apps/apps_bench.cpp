// Figures of the apps room against peers in the same run:
//   installing a zip site of 5000 files of 2 KB, against `unzip -q` of the same archive;
//   peak resident memory of the serving process during one /apps/add, against the body;
//   serving a 100 MiB app file, against nginx with sendfile.
// Usage: apps_bench <nginx port> <the 100 MiB file nginx serves as /big.bin> (run.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/http_client.h"
#include "base/path.h"
#include "http/http.h"
#include "launcher/apps/apps.h"
#include "launcher/apps/apps_routes.h"
#include "platform/atomic_write.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point since) {
  return std::chrono::duration<double>(Steady::now() - since).count();
}

// Text that deflates about as well as a web site's files do.
std::string siteFile(int i) {
  std::string s;
  while (s.size() < 2048)
    s += "function f" + std::to_string(i) + "_" + std::to_string(s.size()) + "() { return 42; }\n";
  s.resize(2048);
  return s;
}

void installFigure(const fs::path& work) {
  std::vector<testing::ZipEntryToWrite> files{{"index.html", "<p>site"}};
  for (int i = 1; i < 5000; i++)
    files.push_back({"js/" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".js", siteFile(i)});
  fs::path archive = work / "site.zip";
  (void)writeFileAtomic(archive, testing::makeZip(files));
  apps::Apps store(work / "apps", {}, apps::MimeTable());
  double ours = 1e9, unzip = 1e9;
  for (int round = 0; round < 5; round++) {
    auto start = Steady::now();
    auto app = store.Add("Bench", "site.zip", archive, "", "", "");
    ours = std::min(ours, seconds(start));
    if (!app) {
      std::fprintf(stderr, "install failed: %s\n", app.error().message().c_str());
      std::exit(1);
    }
    (void)store.Delete(app->ID);
    fs::path out = work / "unzipped";
    start = Steady::now();
    std::string cmd = "unzip -q -o " + velmora::pathToUtf8(archive) + " -d " + velmora::pathToUtf8(out);
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    unzip = std::min(unzip, seconds(start));
    fs::remove_all(out);
  }
  std::printf("install of 5000 x 2 KB files: %.1f ms; unzip -q: %.1f ms; time ratio %.2f (goal <= 2)\n",
              ours * 1e3, unzip * 1e3, ours / unzip);
}

// Resident size of a process in MiB, from /proc.
// A /proc/<pid>/status field in MiB: VmRSS now, VmHWM the peak so far.
double statusMiB(int pid, const char* field) {
  auto text = readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = text ? text->find(field) : std::string::npos;
  return at == std::string::npos ? 0 : std::atof(text->c_str() + at + std::strlen(field)) / 1024;
}

// The server runs in a child forked before the body exists, so its peak resident size is
// its own work alone.
void memoryFigure(const fs::path& work) {
  const fs::path portFile = work / "mem-port";
  testing::ForkedChild child([&] {
    auto store = std::make_shared<apps::Apps>(work / "mem-apps", fs::path(), apps::MimeTable());
    http::Router router;
    apps::registerApps(router, store, [] { return std::string(); });
    auto server = http::Server::listen("127.0.0.1:0");
    if (!server) return 1;
    (*server)->serve(std::ref(router));
    if (!writeFileAtomic(portFile, std::to_string((*server)->port()))) return 1;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  if (!child.started()) std::exit(1);
  std::string port;
  for (int i = 0; i < 500 && port.empty(); i++) {
    if (auto text = readFile(portFile)) port = *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port.empty()) std::exit(1);
  double idle = statusMiB(child.pid(), "VmRSS:");
  std::string body = R"({"name":"Big","file":"big.zip","data":")" +
                     crypto::base64Encode(testing::makeZip(
                         {{"index.html", "<p>"}, {"big.bin", crypto::randomBytes(64 << 20), false}})) +
                     "\"}";
  HttpRequest r;
  r.method = "POST";
  r.url = "http://127.0.0.1:" + port + "/apps/add";
  r.headers = {{"X-Tassiro", "1"}};
  r.body = body;
  auto resp = httpFetch(r);
  if (!resp || resp->status != 200) std::fprintf(stderr, "add failed: %s\n", resp ? resp->body.c_str() : "");
  double peakMiB = statusMiB(child.pid(), "VmHWM:");
  double bodyMiB = static_cast<double>(body.size()) / (1 << 20);
  std::printf(
      "one /apps/add of a %.0f MiB body: server peak resident %.0f MiB (idle %.0f MiB); ratio %.2f (goal <= "
      "2)\n",
      bodyMiB, peakMiB, idle, peakMiB / bodyMiB);
}

double fetchGBps(const std::string& url) {
  HttpRequest r;
  r.url = url;
  uint64_t n = 0;
  r.sink = [&](std::string_view chunk) {
    n += chunk.size();
    return true;
  };
  auto start = Steady::now();
  auto resp = httpFetch(r);
  double s = seconds(start);
  return resp && resp->status == 200 ? static_cast<double>(n) / s / 1e9 : 0;
}

void serveFigure(const fs::path& work, int nginxPort, const fs::path& bigFile) {
  fs::path files = work / "serve-apps" / "0123456789ab" / "files";
  fs::create_directories(files);
  fs::copy_file(bigFile, files / "big.bin");
  (void)writeFileAtomic(work / "serve-apps" / "apps.json",
                        R"([{"id": "0123456789ab", "name": "B", "entry": "big.bin", "added": 1}])");
  auto store = std::make_shared<apps::Apps>(work / "serve-apps", fs::path(), apps::MimeTable());
  auto server = http::Server::listen("127.0.0.1:0",
                                     http::ServerOptions{std::chrono::seconds(3), std::chrono::seconds(60)});
  if (!server) std::exit(1);
  (*server)->serve([store](http::Request& r, http::ResponseWriter& w) { store->ServeHTTP(r, w); });
  std::string ours = "http://" + (*server)->address() + "/a/0123456789ab/big.bin";
  std::string peer = "http://127.0.0.1:" + std::to_string(nginxPort) + "/big.bin";
  double oursGB = 0, nginxGB = 0;
  // Best of alternating rounds, so a busy machine hurts both sides alike.
  for (int round = 0; round < 9; round++) {
    oursGB = std::max(oursGB, fetchGBps(ours));
    nginxGB = std::max(nginxGB, fetchGBps(peer));
  }
  std::printf("100 MiB app file: %.2f GB/s; nginx sendfile: %.2f GB/s; ratio %.2f (goal >= 0.9)\n", oursGB,
              nginxGB, nginxGB > 0 ? oursGB / nginxGB : 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::TempDir work;
  installFigure(work.path());
  memoryFigure(work.path());
  if (argc < 3) {
    std::printf("the file figure needs nginx as its peer: run bench/apps/run.sh\n");
    return 0;
  }
  serveFigure(work.path(), std::atoi(argv[1]), argv[2]);
  return 0;
}
