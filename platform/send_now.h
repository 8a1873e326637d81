#pragma once
// A send that never waits: as much of parts, in order, as a connected socket takes at once,
// for a thread that must not be held up by a slow peer and leaves the rest to one that may
// wait. On Windows the socket must be non-blocking underneath (the HTTP server's are).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

// The bytes sent, 0 when the socket's buffer is full; fails when the peer is gone or the
// socket was shut down.
Result<size_t> sendNow(intptr_t nativeSocket, std::span<const std::string_view> parts);

}  // namespace velmora::platform
