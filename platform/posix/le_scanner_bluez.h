#pragma once
// The BlueZ LE scanner on a chosen bus: the system bus in the product, a private bus with
// a fake org.bluez in tests.

#include <memory>
#include <string>

#include "platform/le_scanner.h"

namespace velmora::platform {

// busAddress empty: the system bus.
std::unique_ptr<LeScanner> makeBluezLeScanner(std::string busAddress);

}  // namespace velmora::platform
