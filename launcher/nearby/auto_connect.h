#pragma once
// Auto-connect: keeps this PC in the mesh without the page. Every 8 s one step keeps the
// radio discoverable, inquires now and then, learns which devices run the feed service
// (SDP), remembers them in "bt-known.json" and dials a feed link to each one that has none,
// with a back-off per device. It also keeps the short Bluetooth log the page shows.
// The mesh is reached only through MeshPort. Thread-safe; every task is joined by stop().

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/bt/bt_shared.h"
#include "launcher/nearby/known_store.h"
#include "launcher/nearby/request.h"
#include "platform/bluetooth.h"

namespace velmora::nearby {

inline constexpr std::chrono::seconds kStepPeriod{8};
inline constexpr std::chrono::seconds kDiscoveryPeriod{60};
inline constexpr int kInquirySeconds = 8;
inline constexpr std::chrono::seconds kInquiryGapMin{20};
inline constexpr std::chrono::seconds kInquiryGapMax{60};
inline constexpr std::chrono::seconds kGossipRedial{120};
inline constexpr std::chrono::seconds kSdpReuse{600};
inline constexpr std::chrono::seconds kBackoffBase{5};
inline constexpr std::chrono::seconds kBackoffMax{600};
inline constexpr size_t kLogLines = 200;
inline constexpr size_t kMaxHints = 200;

// What auto-connect needs from the mesh.
class MeshPort {
 public:
  virtual ~MeshPort() = default;
  // Under the mesh lock: makes the peer record of the address and takes a proper name for
  // it; true when a feed link to the address is registered.
  virtual bool candidatePeer(const std::string& address, const std::string& name) = 0;
  // Dials a feed link to the address; returns once it is registered or failed.
  virtual Status dialFeed(const std::string& address) = 0;
  // Registers the chat and the feed service; the two errors.
  virtual std::pair<Status, Status> registerServices() = 0;
  // Addresses that have a registered feed link.
  virtual std::vector<std::string> linkedAddresses() = 0;
  // The page's visibility wish; false: the PC stops asserting discoverability.
  virtual bool visible() = 0;
};

struct BtTry {
  int fails = 0;
  Clock::Time next{};
  int sdp = 0;  // 1 offers the feed service, -1 does not, 0 unknown
  Clock::Time sdpAt{};
  std::string err;
};

// "^[0-9A-F]{2}(:[0-9A-F]{2}){5}$", else "bad BT address %q".
Result<std::string> parseBtAddrAny(std::string_view text);
// 5 s × 2^min(fails, 10), at most 600 s.
std::chrono::seconds backoffFor(int fails);

class BtAuto {
 public:
  // shared may be null (no radar to tell about inquiries).
  BtAuto(platform::BtBackend& bt, bt::BtShared* shared, MeshPort& mesh, Clock& clock,
         std::filesystem::path knownPath);
  ~BtAuto();
  BtAuto(const BtAuto&) = delete;
  BtAuto& operator=(const BtAuto&) = delete;

  // Starts the loop: a step, then 8 s, until stop().
  void startLoop();
  // Ends the loop and joins every task (dials, extra steps).
  void stop();
  void step();
  // Makes every device due and forces an inquiry; at most one extra step runs at a time.
  void scanNow();
  // New hints taken.
  int hint(const std::vector<BtHintIn>& hints);
  // A device that runs the feed service: stored, and its back-off cleared.
  void remember(const std::string& address, const std::string& name, const std::string& feedId);
  // The link to the address proved itself and ended: redial at once.
  void clearTry(const std::string& address);
  // A failed attempt; returns the back-off before the next.
  std::chrono::seconds fail(const std::string& address, const std::string& error);
  void assertDiscovery();
  void reRegister(const std::string& reason);
  // "bt: " + line to the process log, and the line into the page's log.
  void log(const std::string& line);
  // The diagnostics object of the page's state.
  OrderedJson info();

  // For the store and tests.
  KnownDevices known();
  std::optional<BtTry> tryOf(const std::string& address);
  std::chrono::seconds inquiryGap();

 private:
  struct Cand {
    std::string addr, name, reason;
    bool sdpCheck = false;
  };
  struct Hint {
    BtHintIn h;
    std::optional<Clock::Time> dial;
  };
  void inquire();
  std::vector<Cand> candidates(Clock::Time now);
  void consider(const Cand& c, Clock::Time now);
  void dial(const Cand& c);
  std::chrono::seconds failLocked(const std::string& address, const std::string& error, Clock::Time now)
      REQUIRES(mu_);
  void saveLocked() REQUIRES(mu_);

  platform::BtBackend& bt_;
  bt::BtShared* const shared_;
  MeshPort& mesh_;
  Clock& clock_;
  const std::filesystem::path path_;

  Mutex mu_;
  KnownDevices known_ GUARDED_BY(mu_);
  std::map<std::string, BtTry> tries_ GUARDED_BY(mu_);
  std::vector<platform::BtDevice> found_ GUARDED_BY(mu_);
  std::optional<Clock::Time> lastInq_ GUARDED_BY(mu_);
  int64_t lastInqMs_ GUARDED_BY(mu_) = 0;
  std::deque<std::string> logs_ GUARDED_BY(mu_);
  std::string disc_ GUARDED_BY(mu_);
  std::map<std::string, Hint> hints_ GUARDED_BY(mu_);
  std::chrono::milliseconds inqGap_ GUARDED_BY(mu_) = kInquiryGapMin;
  std::optional<Clock::Time> lastDisc_ GUARDED_BY(mu_);
  bool lostHandled_ GUARDED_BY(mu_) = false;
  std::set<std::string> dialing_ GUARDED_BY(mu_);
  bool extraStep_ GUARDED_BY(mu_) = false;

  TaskGroup tasks_;
};

}  // namespace velmora::nearby
