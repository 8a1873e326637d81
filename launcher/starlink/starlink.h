#pragma once
// Whether the computer is online through a Starlink terminal, and how that link is doing.
// A watcher task probes the dish, looks at the Wi-Fi network and internet reachability,
// joins a Starlink network when the internet is lost, and publishes one immutable record per
// round for /status to read without a lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/mutex.h"
#include "launcher/starlink/dish.h"
#include "platform/wifi.h"

namespace velmora {
struct Settings;
}

namespace velmora::starlink {

struct Starlink {
  bool Dish = false;    // a dish answered on its local address
  bool Router = false;  // the current Wi-Fi network is a Starlink network
  std::string State;    // "online", "outage", "obstructed", "offline" or ""
  std::string SSID;     // current (or just joined) network
  bool Saver = false;   // Dish or Router
  int64_t At = 0;       // Unix seconds of the round
};

// {"dish", "router", "state", "ssid" (left out when empty), "saver", "at"}
OrderedJson toJson(const Starlink& s);

// The extra names of the saved-networks file ({"ssids": [...]}); empty when it is missing
// or does not decode. Read anew each round.
std::vector<std::string> slSaved(const std::filesystem::path& path);
// The same for the file's text.
std::vector<std::string> parseSaved(std::string_view text);

// A name containing "STARLINK" in any case, or equal (trimmed, ignoring case) to a saved name.
bool isStarlinkSSID(std::string_view ssid, const std::vector<std::string>& saved);

// Dials every target ("host:port") at once; true as soon as one answers within timeout.
bool netUp(const std::vector<std::string>& targets, std::chrono::milliseconds timeout);

struct WatcherConfig {
  DishAddress dish;
  std::vector<std::string> reachability = {"1.1.1.1:443", "9.9.9.9:443", "8.8.8.8:53"};
  std::filesystem::path savedFile;  // "starlink.json" in the data folder
};

// Dish address and reachability targets from the settings.
WatcherConfig watcherConfig(const Settings& settings, std::filesystem::path savedFile);

// The watch loop (slLoop) and its published record. Thread-safe: latest() from any thread.
class StarlinkWatcher {
 public:
  StarlinkWatcher(WatcherConfig config, platform::Wifi& wifi, Clock& clock);
  ~StarlinkWatcher();
  StarlinkWatcher(const StarlinkWatcher&) = delete;
  StarlinkWatcher& operator=(const StarlinkWatcher&) = delete;

  // Runs the loop on its own thread until destroyed.
  void start();
  // One round: probe, look, maybe join, publish. Returns the pause before the next round.
  std::chrono::seconds round();
  // The last published record; null before the first round.
  std::shared_ptr<const Starlink> latest() const;

 private:
  void slLoop(std::stop_token stop);

  const WatcherConfig config_;
  platform::Wifi& wifi_;
  Clock& clock_;
  mutable Mutex mu_;
  std::shared_ptr<const Starlink> latest_ GUARDED_BY(mu_);  // replaced whole, never changed
  // Carried between rounds; touched only by the round's thread.
  int offlineRounds_ = 0;
  std::optional<Clock::Time> lastJoin_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace velmora::starlink
