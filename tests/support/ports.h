#pragma once
// Loopback ports for tests: one the system just handed out and nothing listens on, so a
// test can give it to a server it starts later or point a client at a closed port.

#include <cstdint>
#include <string>

namespace velmora::testing {

// A free loopback port: bound once by the system's choice, then released. Throws when
// loopback cannot be bound at all.
uint16_t freeLoopbackPort();
// "127.0.0.1:<free port>"
std::string freeLoopbackAddr();

}  // namespace velmora::testing
