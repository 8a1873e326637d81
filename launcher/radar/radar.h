#pragma once
// The radar's device registry: one record per Bluetooth device heard, from LE
// advertisements and classic inquiries, with smoothed signal, distance, tracker and
// proximity alerts, and the store "radar.json". Thread-safe.
//
// Locks: the radar lock guards the devices, alerts, next alert ID and dirty flag; it is
// taken before the mesh's lock (the linked-devices source runs under it and must not call
// back). The save lock is taken before the radar lock and held over a whole save, so two
// saves never interleave their writes while FeedLE never waits for the disk.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "launcher/bt/bt_shared.h"
#include "launcher/radar/device.h"
#include "platform/bluetooth.h"
#include "platform/le_scanner.h"

namespace velmora::radar {

inline constexpr size_t kMaxDevices = 600;
inline constexpr size_t kMaxAlerts = 50;
inline constexpr size_t kMaxLabelBytes = 60;
inline constexpr size_t kMaxServices = 16;

// The LE watcher's state as /radar/list reports it.
enum class LeStatus { kOff, kOn, kError, kStopped };
std::string_view leStatusText(LeStatus s);

class Radar {
 public:
  using LinkedSource = std::function<bt::LinkedDevices()>;
  // Loads store (a missing or broken file starts empty). linked may be empty.
  Radar(std::filesystem::path store, Clock& clock, LinkedSource linked = {});
  Radar(const Radar&) = delete;
  Radar& operator=(const Radar&) = delete;

  void FeedLE(const platform::LeAdvert& advert);
  void FeedClassic(const std::vector<platform::BtDevice>& peers);

  // Copies for the page, newest first, with twins, bars and bands filled in.
  std::vector<RadarDev> List();
  // The same list as a JSON array. Each device's encoding is kept until it changes, so a
  // page polling a full registry costs little and FeedLE waits for no encoder.
  std::string ListJson();
  // Alerts after since, oldest first. A since from an earlier run (at or past the next ID)
  // counts as 0.
  std::vector<RadarAlert> Alerts(int64_t since);
  // False when the device is unknown.
  bool SetKnown(std::string_view addr, std::optional<bool> known, std::optional<std::string> label);
  void Forget(std::string_view addr);
  // False when the device is unknown or has no signal.
  bool Calibrate(std::string_view addr);
  // Writes the store when something changed; a failed write leaves it due again.
  Status Save();

  LeStatus leStatus() const { return le_.load(); }
  void setLeStatus(LeStatus s) { le_.store(s); }
  // The radar's clock in Unix milliseconds.
  int64_t nowMs() const;

 private:
  // One registry entry: the device, its place in the age order and its cached encoding.
  struct Slot {
    RadarDev dev;
    std::list<std::string>::iterator age;
    uint64_t version = 0;                     // bumped by every change
    std::shared_ptr<const std::string> json;  // the list view of this version; null: stale
    std::string twinKey;                      // lower-cased trimmed name
    bool twinKeyFresh = false;
  };

  void load();
  RadarDev& touch(const std::string& addr, int64_t now) REQUIRES(mu_);
  Slot& create(const std::string& addr, int64_t now) REQUIRES(mu_);
  // Marks a slot changed and, with seen, the most recently seen.
  void changed(Slot& s, bool seen) REQUIRES(mu_);
  void evictOne() REQUIRES(mu_);
  void applyLinksLocked(int64_t now) REQUIRES(mu_);
  void checkAlerts(RadarDev& d, int64_t now) REQUIRES(mu_);
  void raise(RadarDev& d, const char* kind, std::string text, int64_t now) REQUIRES(mu_);

  const std::filesystem::path store_;
  Clock& clock_;
  const LinkedSource linked_;
  const int64_t startMs_;
  std::atomic<LeStatus> le_{LeStatus::kOff};

  Mutex saveMu_ ACQUIRED_BEFORE(mu_);
  Mutex mu_;
  std::unordered_map<std::string, Slot> devs_ GUARDED_BY(mu_);
  std::list<std::string> age_ GUARDED_BY(mu_);  // addresses, least recently seen first
  std::deque<RadarAlert> alerts_ GUARDED_BY(mu_);
  int64_t nextID_ GUARDED_BY(mu_) = 1;
  bool dirty_ GUARDED_BY(mu_) = false;
};

// The leading decimal number of a query value, saturating; 0 when there is none.
int64_t parseSince(std::string_view text);

}  // namespace velmora::radar
