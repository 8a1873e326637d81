// Page to page between two real launchers on the simulated radio, driven only through their
// page APIs: each page posts feed messages to the other at 190 a second (200 B, under the
// receive limit) for the given seconds, then 1 MiB messages both ways. Every message must
// arrive as a "feed_frame" on the other page's event stream and no link may close. The
// latency (post to event) is compared with two keep-alive POSTs to nginx at the pages' rate
// (and, for reference, back to back).
// Usage: bench_nearby_page_to_page <nginx port> [seconds]; run.sh starts nginx.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/mutex.h"
#include "base/path.h"
#include "bench/support/loopback_client.h"
#include "platform/atomic_write.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
constexpr const char* kMe = "x0123456789abcdef0123";

std::string post(uint16_t port, const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Tassiro: 1\r\nX-QV-Me: " + kMe +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Arrival times of the numbered messages one page receives, read from its event stream.
class Receiver {
 public:
  explicit Receiver(uint16_t port) : conn_(bench::dial(port)) {
    std::string req = "GET /nearby/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nX-Tassiro: 1\r\nX-QV-Me: " + kMe + "\r\n\r\n";
    if (!conn_->writeAll(req)) std::exit(1);
    thread_ = std::jthread([this] { run(); });
  }
  ~Receiver() {
    conn_->close();
    thread_.join();
  }
  std::map<long, Steady::time_point> arrivals() {
    MutexLock lock(mu_);
    return arrived_;
  }
  int linksUp() const { return up_; }
  int linksDown() const { return down_; }

 private:
  // A chunked body, line by line.
  void run() {
    std::string raw, body;
    char buf[1 << 16];
    auto header = std::string::npos;
    for (;;) {
      auto n = conn_->read(buf, sizeof buf);
      if (!n || *n == 0) return;
      // A line arrived when its bytes did, as an answer from nginx does: what this reader
      // then does with them is no part of the way.
      auto at = Steady::now();
      raw.append(buf, *n);
      if (header == std::string::npos) {
        header = raw.find("\r\n\r\n");
        if (header == std::string::npos) continue;
        raw.erase(0, header + 4);
      }
      for (;;) {
        size_t eol = raw.find("\r\n");
        if (eol == std::string::npos) break;
        size_t size = std::strtoul(raw.c_str(), nullptr, 16);
        if (raw.size() < eol + 2 + size + 2) break;
        body.append(raw, eol + 2, size);
        raw.erase(0, eol + 2 + size + 2);
      }
      for (size_t nl; (nl = body.find('\n')) != std::string::npos; body.erase(0, nl + 1))
        line(body.substr(0, nl), at);
    }
  }
  void line(const std::string& text, Steady::time_point at) {
    auto j = parseJson(text);
    if (!j) return;
    std::string type = j->value("type", "");
    if (type == "feed_link") ((*j)["up"] == true ? up_ : down_)++;
    if (type != "feed_frame") return;
    auto msg = parseJson((*j)["data"].get<std::string>());
    if (!msg || !msg->contains("seq")) return;
    MutexLock lock(mu_);
    arrived_.emplace((*msg)["seq"].get<long>(), at);
  }

  bench::Conn conn_;
  Mutex mu_;
  std::map<long, Steady::time_point> arrived_ GUARDED_BY(mu_);
  std::atomic<int> up_{0}, down_{0};
  std::jthread thread_;
};

struct Page {
  Page(const std::filesystem::path& air, const std::string& addr)
      : port(testing::freeLoopbackPort()),
        install(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port)},
                            {"bluetooth", "sim:" + velmora::pathToUtf8(air)},
                            {"btSimAddress", addr},
                            {"btSimName", "bench " + addr}}),
        address(addr) {
    // A browser stand-in that stays up, so the launcher does too.
    std::filesystem::path lw = install.installDir() / "uhilduv" / "LibreWolf";
    std::filesystem::create_directories(lw);
    std::filesystem::copy_file(std::filesystem::path(std::getenv("VELMORA_BIN")) / "fake-browser",
                               lw / "librewolf");
    child = install.start({"uhilduv"});
    if (!child || !install.waitForLog("step tray: ready", 20s)) {
      std::fprintf(stderr, "launcher did not start:\n%s\n", install.log().c_str());
      std::exit(1);
    }
  }
  ~Page() {
    // The browser stand-in first: the launcher then ends on its own.
    std::string prefix = velmora::pathToUtf8(install.installDir()) + "/";
    if (auto table = install.processes().list()) {
      for (const platform::ProcessInfo& p : *table) {
        if (velmora::pathToUtf8(p.exePath).starts_with(prefix) && p.exePath.filename() != "velmora-launcher")
          (void)install.processes().kill(p.pid);
      }
    }
    testing::endLauncher(child.get());
  }
  uint16_t port;
  testing::LauncherInstall install;
  std::string address;
  std::unique_ptr<platform::Child> child;
};

// Posts numbered messages of size bytes to key at rate a second (0: back to back) and
// notes when each was posted; counts failed posts.
struct Sender {
  std::map<long, Steady::time_point> sent;
  std::vector<double> answeredMs;  // each post's own round trip
  int failed = 0;
  void run(uint16_t port, const std::string& key, long first, int count, size_t size, double rate) {
    bench::Conn conn = bench::dial(port);
    std::vector<char> buf(1 << 16);
    auto next = Steady::now();
    for (int i = 0; i < count; i++) {
      long seq = first + i;
      std::string data = "{\"t\":\"bench\",\"seq\":" + std::to_string(seq) + ",\"pad\":\"";
      data += std::string(size > data.size() + 2 ? size - data.size() - 2 : 0, 'p') + "\"}";
      // Made before the clock starts, as nginx's request is.
      std::string request =
          post(port, "/nearby/feed/send", encodeJson(OrderedJson{{"key", key}, {"data", data}}));
      if (rate > 0) std::this_thread::sleep_until(next);
      auto& at = sent[seq];
      at = Steady::now();
      if (bench::roundTrip(*conn, request, buf) < 0 || std::string_view(buf.data(), 12) != "HTTP/1.1 200") {
        if (failed++ == 0) std::fprintf(stderr, "post failed: %.300s\n", buf.data());
      }
      answeredMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - at).count());
      next += std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / rate));
    }
  }
};

struct Figures {
  size_t sent = 0, delivered = 0;
  double p50 = 0, p99 = 0;
};

Figures measure(const Sender& s, Receiver& r) {
  auto got = r.arrivals();
  std::vector<double> ms;
  for (const auto& [seq, at] : s.sent) {
    auto it = got.find(seq);
    if (it != got.end()) ms.push_back(std::chrono::duration<double, std::milli>(it->second - at).count());
  }
  std::sort(ms.begin(), ms.end());
  Figures f{s.sent.size(), ms.size()};
  if (!ms.empty()) {
    f.p50 = ms[ms.size() / 2];
    f.p99 = ms[ms.size() * 99 / 100];
  }
  return f;
}

// Two keep-alive POSTs to nginx, one after the other, in milliseconds (median): pairs at
// rate a second (0: back to back). Paced like the pages' posts, nginx too is woken from
// idle for each pair, which back to back it never is.
double nginxTwoPosts(uint16_t port, double rate) {
  bench::Conn conn = bench::dial(port);
  std::vector<char> buf(1 << 16);
  std::string req = post(port, "/post", std::string(260, 'p'));
  std::vector<double> ms;
  auto next = Steady::now();
  for (int i = 0; i < 1000; i++) {
    if (rate > 0) {
      std::this_thread::sleep_until(next);
      next += std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / rate));
    }
    auto t0 = Steady::now();
    (void)bench::roundTrip(*conn, req, buf);
    (void)bench::roundTrip(*conn, req, buf);
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("needs nginx as its peer: run bench/nearby/run.sh\n");
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto nginx = static_cast<uint16_t>(std::atoi(argv[1]));
  int seconds = argc > 2 ? std::atoi(argv[2]) : 60;

  testing::TempDir air;
  Page a(air.path(), "02:00:00:00:B0:0A"), b(air.path(), "02:00:00:00:B0:0B");
  Receiver ra(a.port), rb(b.port);
  std::vector<char> buf(1 << 16);
  for (Page* p : {&a, &b}) {
    bench::Conn conn = bench::dial(p->port);
    if (bench::roundTrip(*conn, post(p->port, "/nearby/config", "{\"name\":\"bench\"}"), buf) < 0) return 1;
  }
  // Auto-connect links them with no page action.
  if (!waitFor([&] { return ra.linksUp() > 0 && rb.linksUp() > 0; }, 60s)) {
    std::fprintf(stderr, "the launchers did not link:\n%s\n", a.install.log().c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);  // the handshake settles

  double backToBack = nginxTwoPosts(nginx, 0);
  struct Phase {
    const char* name;
    int count;
    size_t size;
    double rate;
  };
  int downBefore = ra.linksDown() + rb.linksDown();
  long first = 1;
  for (Phase ph :
       {Phase{"200 B at 190/s", 190 * seconds, 200, 190}, Phase{"1 MiB", 20, size_t{1} << 20, 0}}) {
    double paced = ph.rate > 0 ? nginxTwoPosts(nginx, ph.rate) : 0;
    Sender ab, ba;
    auto t0 = Steady::now();
    std::jthread t1([&] { ab.run(a.port, "bt:" + b.address, first, ph.count, ph.size, ph.rate); });
    std::jthread t2([&] { ba.run(b.port, "bt:" + a.address, first + ph.count, ph.count, ph.size, ph.rate); });
    t1.join();
    t2.join();
    double span = std::chrono::duration<double>(Steady::now() - t0).count();
    auto all = [](const Sender& s, Receiver& r) {
      auto got = r.arrivals();
      return std::all_of(s.sent.begin(), s.sent.end(), [&](const auto& e) { return got.contains(e.first); });
    };
    (void)waitFor([&] { return all(ab, rb) && all(ba, ra); }, 30s);
    Figures fab = measure(ab, rb), fba = measure(ba, ra);
    for (auto [dir, f, s] : {std::tuple{"a->b", fab, &ab}, std::tuple{"b->a", fba, &ba}}) {
      std::vector<double> answered = s->answeredMs;
      std::sort(answered.begin(), answered.end());
      std::printf(
          "%s %s: %zu/%zu delivered (%.1f%%), %d posts failed, in %.1f s; latency p50 %.3f ms, p99 %.3f ms "
          "(the post answered: p50 %.2f ms)",
          ph.name, dir, f.delivered, f.sent, 100.0 * f.delivered / std::max<size_t>(f.sent, 1), s->failed,
          span, f.p50, f.p99, answered.empty() ? 0 : answered[answered.size() / 2]);
      if (ph.rate > 0)
        std::printf(
            "; p50 ratio %.2f to two nginx POSTs at the same rate (%.3f ms; goal <= 3), %.2f to two back to "
            "back (%.3f ms); p99 goal <= 10 ms",
            f.p50 / paced, paced, f.p50 / backToBack, backToBack);
      std::printf("\n");
    }
    first += 2L * ph.count;
  }
  int closed = ra.linksDown() + rb.linksDown() - downBefore;
  std::printf("links closed during the run: %d (goal 0)\n", closed);
  if (const char* keep = std::getenv("KEEP_LOGS")) {
    (void)writeFileAtomic(std::string(keep) + ".a", a.install.log());
    (void)writeFileAtomic(std::string(keep) + ".b", b.install.log());
  }
  if (closed > 0) {
    for (Page* p : {&a, &b}) {
      std::string log = p->install.log();
      for (size_t at = 0; (at = log.find(" closed (", at) < log.find("failed", at)
                                    ? log.find(" closed (", at)
                                    : log.find("failed", at)) != std::string::npos;
           at++) {
        size_t start = log.rfind('\n', at);
        std::printf("  %s\n", log.substr(start + 1, log.find('\n', at) - start - 1).c_str());
      }
    }
  }
  return 0;
}
