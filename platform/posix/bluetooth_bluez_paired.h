#pragma once
// The devices BlueZ holds as paired, read over D-Bus: libbluetooth's HCI calls know only
// what an inquiry found, while the pairings live in bluetoothd.

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/bluetooth.h"

namespace velmora::platform {

// Every org.bluez Device1 whose Paired is true, with its name ("Name", else the address)
// and class of device. busAddress empty: the system bus.
Result<std::vector<BtDevice>> bluezPairedDevices(const std::string& busAddress);

}  // namespace velmora::platform
