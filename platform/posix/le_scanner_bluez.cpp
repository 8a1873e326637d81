/*
 * Scans for Bluetooth LE adverts by talking to BlueZ over D-Bus. start connects, picks an adapter,
 * caches the devices BlueZ already knows, subscribes to signals and turns discovery on; after that
 * the connection's event loop thread runs the handlers. A property signal carries only what
 * changed, so it is merged into a per-device cache and the whole advert is rebuilt from that cache
 * before it goes to onAdvert_. Loss of discovery, adapter or service is reported through
 * onStopped_, once per start. mu_ serializes start and stop, devMu_ guards the cache.
 */
#include "platform/posix/le_scanner_bluez.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "base/strings.h"
#include "platform/bluetooth.h"

namespace velmora::platform {
namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr size_t kMaxDevices = 2048;
constexpr std::string_view kBaseUuidTail = "-0000-1000-8000-00805f9b34fb";
// Data bytes of one section that hold whole UUIDs.
constexpr size_t kUuid16PerSection = LeDataBuilder::kMaxSectionData / 2;
constexpr size_t kUuid128PerSection = LeDataBuilder::kMaxSectionData / 16;

using Props = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Props>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

// Reads one property as T. An absent key and a value of another D-Bus type both give nullopt, so
// callers treat a mistyped property like a missing one.
template <class T>
std::optional<T> prop(const Props& p, const std::string& key) {
  auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  try {
    if (!it->second.containsValueOfType<T>()) return std::nullopt;
    return it->second.get<T>();
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> bytesOf(const sdbus::Variant& v) {
  try {
    if (!v.containsValueOfType<std::vector<uint8_t>>()) return std::nullopt;
    auto b = v.get<std::vector<uint8_t>>();
    return std::string(b.begin(), b.end());
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

// Low byte first, as advertising data wants it: 0x180D becomes 0D 18.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The 16-bit value of a UUID on the Bluetooth base, or nullopt.
std::optional<uint16_t> shortUuid(std::string_view uuid) {
  std::string u = toLowerAscii(uuid);
  if (u.size() != 36 || !u.starts_with("0000") || !u.ends_with(kBaseUuidTail)) return std::nullopt;
  auto bytes = parseUuid(u);
  if (!bytes) return std::nullopt;
  // Bytes 2 and 3 hold the short value: 0000180d-0000-1000-8000-00805f9b34fb gives 0x18 << 8 |
  // 0x0D = 0x180D.
  return static_cast<uint16_t>((*bytes)[2] << 8 | (*bytes)[3]);
}

// Sorts the UUIDs into 16-bit and 128-bit lists, since a section holds one width only. Text that
// is no UUID is dropped.
void addUuids(LeDataBuilder& b, const std::vector<std::string>& uuids) {
  std::vector<std::string> short16, long128;
  for (const auto& u : uuids) {
    if (auto s = shortUuid(u)) {
      short16.push_back(le16(*s));
    } else if (auto bytes = parseUuid(u)) {
      // parseUuid gives the bytes in text order; the section wants them reversed, so the last byte
      // of the text comes first.
      std::string le(bytes->rbegin(), bytes->rend());
      long128.push_back(std::move(le));
    }
  }
  auto emit = [&b](uint8_t type, const std::vector<std::string>& items, size_t perSection) {
    // Seven items with perSection 3 would give sections of 3, 3 and 1; an empty list adds no
    // section.
    for (size_t i = 0; i < items.size(); i += perSection) {
      std::string data;
      for (size_t k = i; k < std::min(items.size(), i + perSection); k++) data += items[k];
      b.add(type, data);
    }
  };
  emit(0x03, short16, kUuid16PerSection);
  emit(0x07, long128, kUuid128PerSection);
}

// Advertising data rebuilt from a device's BlueZ properties; nullopt without an address.
std::optional<LeAdvert> advertFromProps(const Props& p) {
  auto address = prop<std::string>(p, "Address");
  if (!address) return std::nullopt;
  auto addr = parseBtAddr(*address);
  if (!addr || *addr == 0) return std::nullopt;
  LeAdvert a;
  a.addr = *addr;
  auto type = prop<std::string>(p, "AddressType");
  // 2 covers a missing or unknown address type.
  a.addrType = type == "random" ? 1 : type == "public" ? 0 : 2;
  if (auto rssi = prop<int16_t>(p, "RSSI")) a.rssi = *rssi;
  if (auto tx = prop<int16_t>(p, "TxPower")) a.tx = *tx;
  if (auto name = prop<std::string>(p, "Name")) a.name = *name;  // never Alias: BlueZ makes one up
  LeDataBuilder b;
  if (auto flags = prop<std::vector<uint8_t>>(p, "AdvertisingFlags"))
    b.add(0x01, std::string(flags->begin(), flags->end()));
  if (!a.name.empty()) b.add(0x09, a.name);
  // The section has one signed byte, so a value such as 200 is cut to 127 before the cast instead
  // of wrapping to -56.
  if (a.tx) b.add(0x0A, std::string(1, static_cast<char>(static_cast<int8_t>(std::clamp(*a.tx, -128, 127)))));
  if (auto appearance = prop<uint16_t>(p, "Appearance")) b.add(0x19, le16(*appearance));
  if (auto uuids = prop<std::vector<std::string>>(p, "UUIDs")) addUuids(b, *uuids);
  if (auto svc = prop<std::map<std::string, sdbus::Variant>>(p, "ServiceData")) {
    for (const auto& [uuid, value] : *svc) {
      // A key off the Bluetooth base has no 16-bit form, and its entry is left out.
      auto s = shortUuid(uuid);
      auto bytes = bytesOf(value);
      if (s && bytes) b.add(0x16, le16(*s) + *bytes);
    }
  }
  if (auto mfg = prop<std::map<uint16_t, sdbus::Variant>>(p, "ManufacturerData")) {
    for (const auto& [company, value] : *mfg)
      if (auto bytes = bytesOf(value)) b.add(0xFF, le16(company) + *bytes);
  }
  if (auto raw = prop<std::map<uint8_t, sdbus::Variant>>(p, "AdvertisingData")) {
    for (const auto& [t, value] : *raw)
      if (auto bytes = bytesOf(value)) b.add(t, *bytes);
  }
  a.data = b.data();
  return a;
}

// Picks the changes worth an advert. A change to other properties alone still updates the cache
// and shows up in the next advert.
bool hasAdvertProps(const Props& changed) {
  for (const char* k : {"RSSI", "ManufacturerData", "ServiceData", "AdvertisingData", "TxPower", "Name"})
    if (changed.contains(k)) return true;
  return false;
}

class BluezLeScanner final : public LeScanner {
 public:
  explicit BluezLeScanner(std::string busAddress) : busAddress_(std::move(busAddress)) {}
  ~BluezLeScanner() override { stop(); }

  Status start(LeAdvertHandler onAdvert, std::function<void()> onStopped) override {
    // Ends an earlier scan first. It has to run before the lock, because stop takes mu_ itself and
    // a std::mutex cannot be locked twice by one thread.
    stop();
    std::lock_guard lock(mu_);
    onAdvert_ = std::move(onAdvert);
    onStopped_ = std::move(onStopped);
    stoppedSent_ = false;
    try {
      conn_ = busAddress_.empty() ? sdbus::createSystemBusConnection()
                                  : sdbus::createSessionBusConnectionWithAddress(busAddress_);
    } catch (const sdbus::Error& e) {
      return fail("no system bus: " + e.getMessage());
    }
    try {
      auto root = sdbus::createProxy(*conn_, kService, "/");
      ManagedObjects objects;
      root->callMethod("GetManagedObjects").onInterface(kObjectManager).storeResultsTo(objects);
      // The map is ordered by path, so with two adapters hci0 wins over hci1.
      for (const auto& [path, ifaces] : objects) {
        if (ifaces.contains(kAdapterIface)) {
          adapterPath_ = path;
          break;
        }
      }
      if (adapterPath_.empty()) {
        conn_.reset();
        return fail("no bluetooth adapter");
      }
      for (const auto& [path, ifaces] : objects) {
        auto dev = ifaces.find(kDeviceIface);
        // Known devices are cached but not reported: an advert goes out once a signal for the
        // device arrives. adapterPath_ must be set by now, since underAdapter compares with it.
        if (dev != ifaces.end() && underAdapter(path)) remember(path, dev->second);
      }
      subscribe();
      adapter_ = sdbus::createProxy(*conn_, kService, adapterPath_);
      // Without the filter BlueZ reports only discoverable adverts and throttles RSSI.
      std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))},
                                                   {"DuplicateData", sdbus::Variant(true)},
                                                   {"RSSI", sdbus::Variant(static_cast<int16_t>(-127))}};
      adapter_->callMethod("SetDiscoveryFilter").onInterface(kAdapterIface).withArguments(filter);
      adapter_->callMethod("StartDiscovery").onInterface(kAdapterIface);
      // Started last, so handlers find the callbacks, adapter path and cache in place.
      conn_->enterEventLoopAsync();
    } catch (const sdbus::Error& e) {
      // Match slots and the proxy belong to the connection, so they go before it. A null conn_
      // also makes a later stop return at once.
      slots_.clear();
      adapter_.reset();
      conn_.reset();
      return fail("bluez: " + e.getName() + ": " + e.getMessage());
    }
    return {};
  }

  void stop() override {
    std::lock_guard lock(mu_);
    if (!conn_) return;
    try {
      // Leaving the loop ends the handler thread, so no handler uses the slots, proxy or cache
      // while they are torn down.
      conn_->leaveEventLoop();
      if (adapter_) adapter_->callMethod("StopDiscovery").onInterface(kAdapterIface);
    } catch (const sdbus::Error&) {
      // The adapter or the service is gone; nothing to stop.
    }
    slots_.clear();
    adapter_.reset();
    conn_.reset();
    std::lock_guard devices(devMu_);
    devices_.clear();
    adapterPath_.clear();
  }

 private:
  // The slash keeps /org/bluez/hci1 from matching devices of /org/bluez/hci10.
  bool underAdapter(const std::string& path) const { return path.starts_with(adapterPath_ + "/"); }

  void remember(const std::string& path, const Props& props) {
    std::lock_guard lock(devMu_);
    // A new path arriving when the cache is full pushes out the entry with the lowest path, so the
    // size stays at kMaxDevices or below.
    if (!devices_.contains(path) && devices_.size() >= kMaxDevices) devices_.erase(devices_.begin());
    Props& cached = devices_[path];
    for (const auto& [k, v] : props) cached[k] = v;
  }

  void emit(const std::string& path) {
    std::optional<LeAdvert> a;
    {
      std::lock_guard lock(devMu_);
      auto it = devices_.find(path);
      if (it == devices_.end()) return;
      a = advertFromProps(it->second);
    }
    // Called after devMu_ is released, so a slow handler does not block the cache.
    if (a) onAdvert_(*a);
  }

  void stopped() {
    // Several signals can tell of the same end, such as Discovering turning false and then the
    // service leaving; exchange lets the first one through.
    if (!stoppedSent_.exchange(true)) onStopped_();
  }

  void subscribe() {
    const std::string sender = std::string("sender='") + kService + "'";
    slots_.push_back(conn_->addMatch(
        "type='signal'," + sender + ",interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
        [this](sdbus::Message& m) { onPropertiesChanged(m); }));
    slots_.push_back(conn_->addMatch("type='signal'," + sender + ",interface='" + kObjectManager + "'",
                                     [this](sdbus::Message& m) { onObjects(m); }));
    slots_.push_back(
        conn_->addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                        "member='NameOwnerChanged',arg0='org.bluez'",
                        [this](sdbus::Message& m) {
                          std::string name, oldOwner, newOwner;
                          m >> name >> oldOwner >> newOwner;
                          // An empty new owner means nobody holds org.bluez any more.
                          if (name == kService && newOwner.empty()) stopped();
                        }));
  }

  void onPropertiesChanged(sdbus::Message& m) {
    std::string iface;
    Props changed;
    std::vector<std::string> invalidated;
    m >> iface >> changed >> invalidated;
    std::string path = m.getPath();
    if (iface == kAdapterIface && path == adapterPath_) {
      if (auto discovering = prop<bool>(changed, "Discovering"); discovering && !*discovering) stopped();
      return;
    }
    if (iface != kDeviceIface || !underAdapter(path)) return;
    remember(path, changed);
    {
      std::lock_guard lock(devMu_);
      // Invalidated keys come without a value; dropping them keeps old values out of later
      // adverts.
      for (const auto& k : invalidated) devices_[path].erase(k);
    }
    if (hasAdvertProps(changed)) emit(path);
  }

  void onObjects(sdbus::Message& m) {
    sdbus::ObjectPath path;
    // Both signals start with the object path, so it is read before the member name is checked.
    m >> path;
    if (m.getMemberName() == "InterfacesAdded") {
      Interfaces ifaces;
      m >> ifaces;
      auto dev = ifaces.find(kDeviceIface);
      if (dev == ifaces.end() || !underAdapter(path)) return;
      remember(path, dev->second);
      emit(path);
    } else if (m.getMemberName() == "InterfacesRemoved") {
      std::vector<std::string> ifaces;
      m >> ifaces;
      if (path == adapterPath_ && std::find(ifaces.begin(), ifaces.end(), kAdapterIface) != ifaces.end()) {
        stopped();
        return;
      }
      std::lock_guard lock(devMu_);
      devices_.erase(path);
    }
  }

  const std::string busAddress_;
  std::mutex mu_;  // start and stop
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IProxy> adapter_;
  std::vector<sdbus::Slot> slots_;
  std::string adapterPath_;
  LeAdvertHandler onAdvert_;
  std::function<void()> onStopped_;
  std::atomic<bool> stoppedSent_{false};
  std::mutex devMu_;
  std::map<std::string, Props> devices_;  // guarded by devMu_: what BlueZ told of each device
};

}  // namespace

std::unique_ptr<LeScanner> makeBluezLeScanner(std::string busAddress) {
  return std::make_unique<BluezLeScanner>(std::move(busAddress));
}

std::unique_ptr<LeScanner> makeSystemLeScanner() { return makeBluezLeScanner(""); }

}  // namespace velmora::platform
