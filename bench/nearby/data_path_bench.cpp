// The feed link's data path driven directly, without pacing: seal → chunk → frame → the
// simulated radio's stream → read → reassemble → open, against the same messages written
// plain over the same kind of stream in the same run. Goals: at least 0.25x raw for 1 MiB
// messages, at least 100,000 messages/s at 200 B.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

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

// The feed link's path, both halves of the lx1 state as the two ends hold them.
Rate sealed(Link& l, const std::string& message, int count) {
  lx::LxState tx = lx::newLx().value(), rx = lx::newLx().value();
  (void)tx.accept(rx.hello());
  (void)rx.accept(tx.hello());
  auto start = Steady::now();
  std::thread writer([&] {
    for (int i = 0; i < count; i++) {
      std::string s = tx.seal(message).value();
      auto chunks = nearby::btEncode(s, static_cast<uint32_t>(i + 1));
      for (const auto& chunk : *chunks) (void)nearby::writeFrame(*l.out, chunk, nearby::kMaxRawFrame);
    }
  });
  nearby::BtReassembler re(systemClock());
  int opened = 0;
  size_t bytes = 0;
  while (opened < count) {
    auto f = nearby::readFrame(*l.in, nearby::kMaxRawFrame);
    if (!f) break;
    auto m = re.push(*f);
    if (!m) {
      std::fprintf(stderr, "chunk refused: %s\n", m.error().message().c_str());
      break;
    }
    if (!*m) continue;
    auto plain = rx.open(**m);
    if (!plain || plain->size() != message.size()) {
      std::fprintf(stderr, "message %d did not open\n", opened);
      break;
    }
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
    Rate r{}, s{};
    for (int round = 0; round < 3; round++) {
      Link plain(air.path(), ++links), secure(air.path(), ++links);
      Rate rr = raw(plain, message, c.count);
      Rate ss = sealed(secure, message, c.count);
      if (rr.bytes > r.bytes) r = rr;
      if (ss.bytes > s.bytes) s = ss;
    }
    std::printf(
        "%s messages: data path %.0f msgs/s (%.0f MB/s); raw stream %.0f msgs/s (%.0f MB/s); ratio %.2f\n",
        c.name, s.msgs, s.bytes / 1e6, r.msgs, r.bytes / 1e6, s.bytes / r.bytes);
  }
  std::printf("goals: 1 MiB ratio >= 0.25; 200 B >= 100000 msgs/s\n");
  return 0;
}
