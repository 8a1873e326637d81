// Cutting an 8 MiB message into chunk records and putting it back together: time against a
// plain copy of the same bytes, and the peak heap use beyond the message itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/clock.h"
#include "launcher/nearby/frames.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

void note(size_t n) {
  size_t live = gLive.fetch_add(n) + n;
  size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

// Each block carries its size in front, so frees can be counted.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (p == nullptr) throw std::bad_alloc();
  *p = n;
  note(n);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* base = reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  gLive.fetch_sub(*base);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

int main() {
  using namespace velmora;
  using Clock = std::chrono::steady_clock;
  const size_t size = nearby::kMaxMessage;
  std::string message(size, '\0');
  for (size_t i = 0; i < size; i++) message[i] = static_cast<char>(i * 131);
  const int rounds = 20;

  std::string copy;
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; r++) {
    copy.assign(message);
    std::string again(copy);
    if (again.size() != size) return 1;
  }
  double copySecs = std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
  copy.clear();
  copy.shrink_to_fit();

  size_t base = gLive.load();
  gPeak.store(base);
  auto t1 = Clock::now();
  for (int r = 0; r < rounds; r++) {
    auto records = nearby::btEncode(message, static_cast<uint32_t>(r)).value();
    nearby::BtReassembler reassembler(systemClock());
    std::optional<std::string> out;
    // As on the wire: a record is gone once it has been pushed.
    for (auto& rec : records) {
      out = reassembler.push(rec).value();
      std::string().swap(rec);
    }
    if (!out || *out != message) {
      std::fprintf(stderr, "round trip failed\n");
      return 1;
    }
  }
  double secs = std::chrono::duration<double>(Clock::now() - t1).count() / rounds;
  double peak = static_cast<double>(gPeak.load() - base);
  std::printf(
      "8 MiB encode+reassemble: %.2f ms (%.0f MB/s); two plain copies: %.2f ms; ratio %.2fx the copies\n",
      secs * 1e3, size / secs / 1e6, copySecs * 1e3, secs / copySecs);
  std::printf("peak heap beyond the message: %.1f MiB = %.2fx the message size (goal < 3x)\n",
              peak / (1 << 20), peak / static_cast<double>(size));
  return 0;
}
