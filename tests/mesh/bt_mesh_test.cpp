// Two processes on the simulated radio run feed links end to end: lx1 handshake, sealed
// messages, chunking and framing, as the mesh does over RFCOMM.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "base/base64.h"
#include "base/path.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/lx/lx_keys.h"
#include "launcher/lx/lx_state.h"
#include "launcher/nearby/frames.h"
#include "platform/process.h"
#include "platform/sim/sim_bluetooth.h"
#include "platform/system.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::bt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const platform::BtDevice kSelf{"0A:00:00:00:00:0A", "self", 0x10010C, false};
const platform::BtDevice kPeer{"0B:00:00:00:00:0B", "peer", 0x10010C, false};

// One end of a feed link.
class Link {
 public:
  Link(std::shared_ptr<platform::Stream> s, lx::LxState state) : s_(std::move(s)), lx_(std::move(state)) {}

  Result<lx::LxDecision> handshake(lx::LxKeys& keys, const std::string& peerAddr) {
    if (auto st = sendRaw(lx_.hello()); !st) return fail(st.error());
    auto hello = receiveRaw();
    if (!hello) return fail(hello.error());
    if (!lx::isLxHello(*hello)) return fail("no hello");
    auto h = lx::parseHello(*hello).value();
    auto v = lx::lxDecide(keys.pin(peerAddr), h.a, h.id, h.sig, crypto::base64Decode(h.pk).value_or(""));
    if (v.decision == lx::LxDecision::kRejected) return fail(std::string(lx::kHelloRejected));
    if (auto st = lx_.accept(*hello); !st) return fail(st.error());
    if (v.decision == lx::LxDecision::kPinnedFirstUse) keys.setPin(peerAddr, v.hash);
    return v.decision;
  }
  Status send(std::string_view message) {
    auto sealed = lx_.seal(message);
    if (!sealed) return fail(sealed.error());
    return sendRaw(*sealed);
  }
  Result<std::string> receive() {
    auto m = receiveRaw();
    if (!m) return m;
    return lx_.open(*m);
  }
  int framesSent() const { return frames_; }

 private:
  Status sendRaw(std::string_view m) {
    auto records = nearby::btEncode(m, ++msg_);
    if (!records) return fail(records.error());
    for (const auto& r : *records) {
      if (auto st = nearby::writeFrame(*s_, r, nearby::kMaxChunkRecord); !st) return st;
      frames_++;
    }
    return {};
  }
  Result<std::string> receiveRaw() {
    for (;;) {
      auto frame = nearby::readFrame(*s_, nearby::kMaxChunkRecord);
      if (!frame) return fail(frame.error());
      auto m = reassembler_.push(*frame);
      if (!m) return fail(m.error());
      if (m->has_value()) return std::move(**m);
    }
  }

  std::shared_ptr<platform::Stream> s_;
  lx::LxState lx_;
  nearby::BtReassembler reassembler_{systemClock()};
  uint32_t msg_ = 0;
  int frames_ = 0;
};

// The peer process: echoes every message of two links, then exits 0 when the first link
// pinned this side's identity and the second verified it.
int runPeer(const fs::path& air, const fs::path& dataDir) {
  auto keys = lx::loadLxKeys(dataDir);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<lx::LxDecision> decisions;
  auto radio = std::make_unique<platform::SimBt>(air, kPeer);
  auto st = radio->listen(std::string(kFeedUuid), std::string(kServiceName), false,
                          [&](std::shared_ptr<platform::Stream> s, std::string address) {
                            Link link(s, lx::newLx(keys->ident()).value());
                            auto d = link.handshake(*keys, address);
                            if (d) {
                              for (auto m = link.receive(); m && *m != "bye"; m = link.receive()) {
                                if (!link.send("echo:" + *m)) break;
                              }
                            }
                            std::lock_guard lock(mu);
                            decisions.push_back(d.value_or(lx::LxDecision::kRejected));
                            cv.notify_all();
                          });
  if (!st) return 3;
  std::unique_lock lock(mu);
  bool done = cv.wait_for(lock, 20s, [&] { return decisions.size() == 2; });
  bool good =
      done && decisions[0] == lx::LxDecision::kPinnedFirstUse && decisions[1] == lx::LxDecision::kVerified;
  lock.unlock();
  radio.reset();  // joins every task before the process ends
  return good ? 0 : 1;
}

// Where the peer process finds its air and data folder; set only for that process.
constexpr const char* kPeerAirVariable = "VELMORA_MESH_PEER_AIR";
constexpr const char* kPeerDataVariable = "VELMORA_MESH_PEER_DATA";

// The other end of TwoProcessesExchangeSealedChunkedMessages: this test binary started
// again with only this case, so both platforms run the peer as a real process of its own.
TEST(BtMesh, PeerProcess) {
  const char* air = std::getenv(kPeerAirVariable);
  const char* data = std::getenv(kPeerDataVariable);
  if (air == nullptr || data == nullptr) GTEST_SKIP() << "runs only as the peer of the two-process case";
  EXPECT_EQ(runPeer(utf8Path(air), utf8Path(data)), 0);
}

TEST(BtMesh, TwoProcessesExchangeSealedChunkedMessages) {
  testing::TempDir tmp;
  fs::path air = tmp.path() / "air";
  fs::create_directories(air);
  auto processes = platform::makeProcesses();
  platform::SpawnOptions o;
  o.program = platform::executablePath();
  o.args = {"--gtest_filter=BtMesh.PeerProcess"};
  o.env = platform::environment();
  o.env->push_back(std::string(kPeerAirVariable) + "=" + pathToUtf8(air));
  o.env->push_back(std::string(kPeerDataVariable) + "=" + pathToUtf8(tmp.path() / "peer"));
  o.discardOutput = true;
  auto started = processes->spawn(o);
  ASSERT_TRUE(started) << started.error().message();
  std::unique_ptr<platform::Child> peer = std::move(*started);
  struct Reap {
    platform::Child& c;
    ~Reap() {
      if (!c.waitFor(0ms)) (void)c.kill();
      c.wait();
    }
  } reap{*peer};

  auto keys = lx::loadLxKeys(tmp.path() / "self");
  platform::SimBt radio(air, kSelf);
  // The peer is a whole test program starting up, slow on a loaded machine or under Wine.
  ASSERT_TRUE(testing::eventually(
      [&] { return radio.hasService(kPeer.addr, std::string(kFeedUuid)).value_or(false); }, 20s))
      << "the peer never offered its feed";
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  for (auto expected : {lx::LxDecision::kPinnedFirstUse, lx::LxDecision::kVerified}) {
    // The listener's socket file appears a moment before it accepts (bind, then listen):
    // a refused dial reaches nobody and is tried again.
    auto s = radio.dial(kPeer.addr, std::string(kFeedUuid), false);
    (void)testing::eventually([&] {
      if (!s) s = radio.dial(kPeer.addr, std::string(kFeedUuid), false);
      return s.has_value();
    });
    ASSERT_TRUE(s) << s.error().message();
    Link link(*s, lx::newLx(keys->ident()).value());
    auto d = link.handshake(*keys, kPeer.addr);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(*d, expected);
    for (const std::string& m : {std::string(R"({"t":"hi","from":"x0123456789abcdef0123"})"), big}) {
      ASSERT_TRUE(link.send(m));
      auto echo = link.receive();
      ASSERT_TRUE(echo) << echo.error().message();
      EXPECT_EQ(*echo, "echo:" + m);
    }
    EXPECT_GT(link.framesSent(), 14);  // the big message went as many chunks
    ASSERT_TRUE(link.send("bye"));
  }
  EXPECT_EQ(peer->waitFor(30s), 0);
  EXPECT_FALSE(keys->pin(kPeer.addr).empty());
}

}  // namespace
}  // namespace velmora::bt
