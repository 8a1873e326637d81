/*
 * Fetches BlueZ's whole object tree with one D-Bus call and keeps the paired devices from it. The
 * tree maps object path to interface name to properties, and each property is read with a
 * fallback, so an incomplete device does not spoil the list. A failure of the bus or the call
 * becomes an error result and no exception leaves the function.
 */
#include "platform/posix/bluetooth_bluez_paired.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>

namespace velmora::platform {
namespace {

using Props = std::map<std::string, sdbus::Variant>;
using ManagedObjects = std::map<sdbus::ObjectPath, std::map<std::string, Props>>;

// A missing property and one of another type both give the fallback.
template <class T>
T propOr(const Props& p, const std::string& key, T fallback) {
  auto it = p.find(key);
  if (it == p.end()) return fallback;
  try {
    return it->second.containsValueOfType<T>() ? it->second.get<T>() : fallback;
  } catch (const sdbus::Error&) {
    return fallback;
  }
}

}  // namespace

Result<std::vector<BtDevice>> bluezPairedDevices(const std::string& busAddress) {
  ManagedObjects objects;
  try {
    auto conn = busAddress.empty() ? sdbus::createSystemBusConnection()
                                   : sdbus::createSessionBusConnectionWithAddress(busAddress);
    auto root = sdbus::createProxy(*conn, "org.bluez", "/");
    root->callMethod("GetManagedObjects")
        .onInterface("org.freedesktop.DBus.ObjectManager")
        .withTimeout(std::chrono::seconds(2))
        .storeResultsTo(objects);
  } catch (const sdbus::Error& e) {
    return fail("bluez paired devices: " + e.getMessage());
  }
  std::vector<BtDevice> out;
  for (const auto& [path, ifaces] : objects) {
    auto dev = ifaces.find("org.bluez.Device1");
    if (dev == ifaces.end() || !propOr(dev->second, "Paired", false)) continue;
    auto addr = canonicalBtAddr(propOr<std::string>(dev->second, "Address", ""));
    // Without a usable address the device could not be matched with inquiry results or dialled, so
    // it is left out.
    if (!addr) continue;
    BtDevice d;
    d.addr = *addr;
    d.name = propOr<std::string>(dev->second, "Name", "");
    if (d.name.empty()) d.name = d.addr;
    d.cod = propOr<uint32_t>(dev->second, "Class", 0);
    d.paired = true;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace velmora::platform
