// The feed link's data path driven directly, without pacing: seal → chunk → frame → the
// simulated radio's stream → read → reassemble → open, against the same messages written
// plain over the same kind of stream in the same run. Goals: at least 0.25x raw for 1 MiB
// messages, at least 100,000 messages/s at 200 B.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/lx/lx_state.h"
#include "launcher/nearby/frames.h"
#include "launcher/nearby/nearby.h"
#include "platform/sim/sim_bluetooth.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

platform::BtDevice device(const std::string& addr) {
  platform::BtDevice d;
  d.addr = addr;
  d.name = "bench " + addr;
  return d;
}

// One connected stream pair over the simulated radio.
struct Link {
  Link(const std::filesystem::path& air, int n)
      : a(air, device(fmt::format("0A:00:00:00:{:02X}:01", n))),
        b(air, device(fmt::format("0A:00:00:00:{:02X}:02", n))) {
    std::promise<std::shared_ptr<platform::Stream>> accepted;
    auto got = accepted.get_future();
    Status st = b.listen(std::string(bt::kFeedUuid), "bench", false,
                         [&accepted](std::shared_ptr<platform::Stream> s, const std::string&) {
                           accepted.set_value(std::move(s));
                         });
    auto dialled = a.dial(fmt::format("0A:00:00:00:{:02X}:02", n), std::string(bt::kFeedUuid), false);
    if (!st || !dialled) {
      std::fprintf(stderr, "no link over the simulated radio: %s\n",
                   (st ? dialled.error() : st.error()).message().c_str());
      std::exit(1);
    }
    out = *dialled;
    in = got.get();
  }
  platform::SimBt a, b;
  std::shared_ptr<platform::Stream> out, in;
};

struct Rate {
  double msgs = 0, bytes = 0;
};

// Plain: each message is one write; the reader counts bytes until all arrived.
Rate raw(Link& l, const std::string& message, int count) {
  auto start = Steady::now();
  std::thread writer([&] {
    for (int i = 0; i < count; i++) (void)l.out->write(message);
  });
  size_t want = message.size() * static_cast<size_t>(count), got = 0;
  std::string buf(1 << 16, '\0');
  while (got < want) {
    auto n = l.in->read(buf);
    if (!n || *n == 0) break;
    got += *n;
  }
  writer.join();
  double secs = std::chrono::duration<double>(Steady::now() - start).count();
  return {count / secs, static_cast<double>(got) / secs};
}

// The feed link's path, both halves of the lx1 state as the two ends hold them, with the
// link's reused buffers.
Rate sealed(Link& l, const std::string& message, int count) {
  lx::LxState tx = lx::newLx().value(), rx = lx::newLx().value();
  (void)tx.accept(rx.hello());
  (void)rx.accept(tx.hello());
  auto start = Steady::now();
  std::thread writer([&] {
    nearby::BtFrames frames;
    for (int i = 0; i < count; i++) {
      auto body = tx.sealBody(message);
      (void)frames.encodeBase64(lx::kSealedPrefix, *body, static_cast<uint32_t>(i + 1));
      for (size_t f = 0; f < frames.count(); f += nearby::kFramesPerWrite)
        (void)l.out->write(frames.frames(f, f + nearby::kFramesPerWrite));
    }
  });
  nearby::BtReassembler re(systemClock());
  nearby::FrameReader reader(*l.in, nearby::kMaxRawFrame);
  std::string openBuf;
  int opened = 0;
  size_t bytes = 0;
  while (opened < count) {
    auto f = reader.next();
    if (!f) break;
    auto m = re.push(*f);
    if (!m) {
      std::fprintf(stderr, "chunk refused: %s\n", m.error().message().c_str());
      break;
    }
    if (!*m) continue;
    auto plain = rx.open(**m, openBuf);
    if (!plain || plain->size() != message.size()) {
      std::fprintf(stderr, "message %d did not open\n", opened);
      break;
    }
    re.recycle(std::move(**m));
    bytes += plain->size();
    opened++;
  }
  writer.join();
  double secs = std::chrono::duration<double>(Steady::now() - start).count();
  return {opened / secs, static_cast<double>(bytes) / secs};
}

}  // namespace

int main(int argc, char** argv) {
  // An optional size picks one case: "1 MiB" or "200 B".
  std::string only = argc > 1 ? argv[1] : "";
  testing::TempDir air;
  int links = 0;
  struct Case {
    const char* name;
    size_t size;
    int count;
  };
  for (Case c : {Case{"1 MiB", size_t{1} << 20, 200}, Case{"200 B", 200, 400'000}}) {
    if (!only.empty() && only != c.name) continue;
    std::string message(c.size, 'm');
    for (size_t i = 0; i < message.size(); i++) message[i] = static_cast<char>('a' + i % 26);
    // Rounds interleave the two, each on fresh links; the machine is shared, so the median
    // and the spread of the rounds are what the figures say.
    std::vector<double> plainRates, sealedRates, ratios, sealedMsgs;
    for (int round = 0; round < 5; round++) {
      Link plain(air.path(), ++links), secure(air.path(), ++links);
      Rate rr = raw(plain, message, c.count);
      Rate ss = sealed(secure, message, c.count);
      plainRates.push_back(rr.bytes);
      sealedRates.push_back(ss.bytes);
      sealedMsgs.push_back(ss.msgs);
      ratios.push_back(ss.bytes / rr.bytes);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "%s messages, median of 5 rounds: data path %.0f msgs/s (%.0f MB/s); raw stream %.0f MB/s; ratio "
        "%.2f "
        "(rounds %.2f-%.2f)\n",
        c.name, median(sealedMsgs), median(sealedRates) / 1e6, median(plainRates) / 1e6, median(ratios), *lo,
        *hi);
  }
  std::printf("goals: 1 MiB ratio >= 0.25; 200 B >= 100000 msgs/s\n");
  return 0;
}
