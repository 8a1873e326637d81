#pragma once
// Loopback ports for tests: one nothing listens on, so a test can give it to a server it
// starts later or point a client at a closed port.

#include <cstdint>
#include <string>

namespace velmora::testing {

// A free loopback port, outside the range the system hands out for port 0: bound once to
// check it, then released. Throws when loopback cannot be bound at all.
uint16_t freeLoopbackPort();
// "127.0.0.1:<free port>"
std::string freeLoopbackAddr();

}  // namespace velmora::testing
