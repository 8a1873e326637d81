// lx1 seal+open throughput for 16 KiB messages against `openssl speed -evp aes-256-gcm` at
// 16,384-byte blocks on the same machine. Prints both and their ratio.
#include <chrono>
#include <cstdio>
#include <string>

#include "launcher/lx/lx_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace velmora;

// Encrypt throughput of OpenSSL's own benchmark, in bytes per second.
double opensslSpeed() {
  FILE* p = popen("openssl speed -evp aes-256-gcm -bytes 16384 -seconds 3 2>/dev/null", "r");
  if (p == nullptr) return 0;
  char line[512];
  double kbps = 0;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    if (!l.starts_with("AES-256-GCM") && !l.starts_with("aes-256-gcm")) continue;
    auto k = l.rfind('k');
    auto sp = l.rfind(' ', k);
    if (k != std::string::npos && sp != std::string::npos) kbps = std::stod(l.substr(sp + 1, k - sp - 1));
  }
  pclose(p);
  return kbps * 1000;
}

struct Pair {
  lx::LxState a = lx::newLx().value();
  lx::LxState b = lx::newLx().value();
  explicit Pair(bool pad) {
    std::string h = b.hello();
    if (!pad) h.replace(h.find("\"v\":2"), 5, "\"v\":1");
    (void)a.accept(h);
    (void)b.accept(a.hello());
  }
};

// Plaintext bytes per second through seal on one end and open on the other.
double sealOpen(size_t size, bool pad) {
  Pair p(pad);
  std::string msg(size, 'm');
  size_t n = 0;
  auto start = Clock::now();
  auto until = start + std::chrono::seconds(3);
  while (Clock::now() < until) {
    for (int i = 0; i < 64; i++) {
      auto sealed = p.a.seal(msg);
      auto plain = p.b.open(*sealed);
      if (!plain || plain->size() != size) {
        std::fprintf(stderr, "round trip failed\n");
        return 0;
      }
      n++;
    }
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(n * size) / secs;
}

// The cipher alone, as openssl speed measures it: encrypt 16,384-byte blocks.
double gcmOnly() {
  auto g = crypto::Aes256Gcm::make(std::string(32, 'k')).value();
  std::string block(16384, 'm');
  std::string nonce(12, 'n');
  std::string out;
  size_t n = 0;
  auto start = Clock::now();
  while (Clock::now() < start + std::chrono::seconds(3)) {
    for (int i = 0; i < 64; i++, n++) {
      out.clear();
      (void)g.seal(nonce, {block}, out);
    }
  }
  return static_cast<double>(n * block.size()) / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  double peer = opensslSpeed();
  std::printf("openssl speed -evp aes-256-gcm, 16384-byte blocks: %.1f MB/s (encrypt only)\n", peer / 1e6);
  double cipher = gcmOnly();
  std::printf("Aes256Gcm seal only, 16384-byte blocks:               %8.1f MB/s   ratio %.2fx\n",
              cipher / 1e6, peer > 0 ? cipher / peer : 0);
  struct Case {
    const char* name;
    size_t size;
    bool pad;
  };
  for (Case c : {Case{"16384 B, padded to 32768 (peer v2)", 16384, true},
                 Case{"16383 B, padded to 16384 (peer v2)", 16383, true},
                 Case{"16384 B, unpadded (peer v1)", 16384, false}}) {
    double ours = sealOpen(c.size, c.pad);
    std::printf("lx1 seal+open %-36s %8.1f MB/s   ratio %.2fx\n", c.name, ours / 1e6,
                peer > 0 ? ours / peer : 0);
  }
  return 0;
}
