// A message a peer sends on a feed link: the log summary, the greeting fields, and the lx1
// receive step in each state of the link (waiting for the hello, ready, legacy). The first
// byte picks the state.
#include <cstdint>
#include <string>

#include "launcher/nearby/feed_text.h"
#include "launcher/nearby/nearby.h"

namespace {

class NullStream final : public velmora::platform::Stream {
 public:
  velmora::Result<size_t> read(std::span<char>) override { return size_t{0}; }
  velmora::Status write(std::string_view) override { return {}; }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  using nearby::FeedLink;
  if (size == 0) return 0;
  std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)nearby::feedSummary(message);
  (void)nearby::parseGreeting(message);

  static nearby::Nearby mesh(nearby::NearbyOptions{});
  auto link = std::make_shared<FeedLink>(std::make_shared<NullStream>(), "bt:0A:00:00:00:00:01", false,
                                         systemClock());
  link->lx = lx::newLx().value();
  FeedLink::Phase phase = FeedLink::Phase::kWaiting;
  if (data[0] % 3 == 1) {
    auto peer = lx::newLx().value();
    if (!link->lx->accept(peer.hello())) return 0;
    phase = FeedLink::Phase::kReady;
  } else if (data[0] % 3 == 2) {
    phase = FeedLink::Phase::kLegacy;
  }
  {
    MutexLock q(link->qmu);
    link->phase = phase;
  }
  (void)mesh.lxRx(link, message);
  return 0;
}
