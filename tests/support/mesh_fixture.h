#pragma once
// Test helpers: mesh nodes and raw peers on one simulated radio folder.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/nearby/frames.h"
#include "launcher/nearby/nearby.h"
#include "platform/sim/sim_bluetooth.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velmora::nearby::testing {

using namespace std::chrono_literals;

inline platform::BtDevice simDevice(const std::string& addr, const std::string& name) {
  platform::BtDevice d;
  d.addr = addr;
  d.name = name;
  d.cod = 0x00010C;
  return d;
}

// One mesh on the simulated radio, with its own data folder, listening and subscribed.
struct Node {
  Node(const std::filesystem::path& air, std::string address, Clock* clock = &systemClock(),
       bool autoConnect = false, std::filesystem::path folder = {})
      : addr(std::move(address)),
        dataDir(folder.empty() ? data.path() : std::move(folder)),
        shared(std::make_shared<bt::BtShared>(
            std::make_unique<platform::SimBt>(air, simDevice(addr, "node " + addr)))) {
    NearbyOptions o;
    o.shared = shared.get();
    o.btStore = dataDir / kKnownFile;
    o.clock = clock;
    o.autoConnect = autoConnect;
    n = std::make_unique<Nearby>(std::move(o));
    ch = n->events().subscribe();
    n->Configure("node " + addr, "", true);
    EXPECT_TRUE(n->Start());
  }
  ~Node() { n->stop(); }

  // The next event of that type, skipping others; nothing after timeout.
  std::optional<Json> event(const std::string& type, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      LineBatch line;  // a budget of one byte takes one event
      if (ch->next(line, 1, left, {}) != EventChannel::Got::kEvent) return std::nullopt;
      auto j = parseJson(line.joined());
      if (j && (*j)["type"] == type) return *j;
    }
  }
  // Whether the Bluetooth log has a line containing text, waiting up to timeout.
  bool logged(const std::string& text, std::chrono::milliseconds timeout = 5s) {
    return velmora::testing::eventually(
        [&] {
          OrderedJson info = n->autoConnect()->info();
          for (const auto& l : info["log"]) {
            if (l.get<std::string>().find(text) != std::string::npos) return true;
          }
          return false;
        },
        timeout);
  }
  std::string key() const { return "bt:" + addr; }

  velmora::testing::TempDir data;
  std::string addr;
  std::filesystem::path dataDir;
  std::shared_ptr<bt::BtShared> shared;
  std::unique_ptr<Nearby> n;
  std::shared_ptr<EventChannel> ch;
};

// A device that speaks the wire format by hand.
struct RawPeer {
  RawPeer(const std::filesystem::path& air, const std::string& address)
      : bt(air, simDevice(address, "raw")), addr(address) {}
  std::shared_ptr<platform::Stream> dialFeed(const std::string& to) {
    return bt.dial(to, std::string(bt::kFeedUuid), false).value();
  }
  static Status send(platform::Stream& s, std::string_view message, uint32_t id = 1) {
    auto records = btEncode(message, id);
    if (!records) return fail(records.error());
    for (const auto& rec : *records) {
      if (auto st = writeFrame(s, rec, kMaxRawFrame); !st) return st;
    }
    return {};
  }
  // The next whole message.
  static Result<std::string> receive(platform::Stream& s, BtReassembler& re) {
    for (;;) {
      auto f = readFrame(s, kMaxRawFrame);
      if (!f) return fail(f.error());
      auto m = re.push(*f);
      if (!m) return fail(m.error());
      if (*m) return std::move(**m);
    }
  }
  platform::SimBt bt;
  std::string addr;
};

// The shared bounded wait, for the mesh tests that name it from here.
using velmora::testing::eventually;

}  // namespace velmora::nearby::testing
