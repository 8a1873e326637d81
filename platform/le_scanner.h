#pragma once
// Bluetooth LE advertisements as the radio hears them. Implementations: BlueZ over D-Bus
// (POSIX), the WinRT advertisement watcher (Windows), and the folder-as-air source in sim/.
// No OS headers here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

// One received advertisement.
struct LeAdvert {
  uint64_t addr = 0;      // 48-bit device address
  int addrType = 2;       // 0 public, 1 random, 2 unspecified
  int rssi = 0;           // raw signal strength, dBm; 0 none
  std::optional<int> tx;  // transmit power reported by the platform, dBm
  std::string name;       // the platform's local name; may be empty
  std::string data;       // advertising data rebuilt as (length, type, data) sections
};

using LeAdvertHandler = std::function<void(const LeAdvert&)>;

// One scanner. start() begins listening and returns once the radio scans (or with the
// error that kept it from scanning); onAdvert then runs on the platform's event thread
// for every advertisement, and onStopped once if the platform stops scanning by itself.
// stop() ends the scan and returns after the last callback; start() may then run again.
// Destroying the scanner stops it.
class LeScanner {
 public:
  virtual ~LeScanner() = default;
  [[nodiscard]] virtual Status start(LeAdvertHandler onAdvert, std::function<void()> onStopped) = 0;
  virtual void stop() = 0;
};

// Rebuilds advertising data from the sections a platform reports: the first 32 sections
// only; one whose data is 254 bytes or longer does not fit a length byte and is left out.
class LeDataBuilder {
 public:
  static constexpr size_t kMaxSections = 32;
  static constexpr size_t kMaxSectionData = 253;
  // False when the section was left out.
  bool add(uint8_t type, std::string_view data);
  const std::string& data() const { return data_; }

 private:
  std::string data_;
  size_t sections_ = 0;
};

// The LE scanner of this platform's radio.
std::unique_ptr<LeScanner> makeSystemLeScanner();

}  // namespace velmora::platform
