#pragma once
// Whether the client of a connected socket has closed its end, asked without blocking and
// without taking a byte: unread request bytes (a pipelined request) count as a live client.

#include <cstdint>

namespace velmora::platform {

bool peerClosed(intptr_t nativeSocket);

}  // namespace velmora::platform
