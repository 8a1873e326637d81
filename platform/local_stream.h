#pragma once
// Stream sockets named by a file in a folder, as the simulated radio's air uses them: a
// listener at a path, dials to it, and whether one is there. POSIX uses Unix sockets; a
// platform without them can put loopback TCP behind the same calls.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/bluetooth.h"
#include "platform/bt_listeners.h"

namespace velmora::platform {

// Turns a dialler's first bytes into its address; an error refuses the connection.
using PreambleFn = std::function<Result<std::string>(std::string_view preamble)>;

// A connected stream to the listener at path; the error is "connect: <reason> (errno <n>)".
Result<std::shared_ptr<Stream>> dialLocal(const std::filesystem::path& path);

// Listens at path. A listener file left there by a process that ended is replaced; a live
// listener is refused with "<path>: address already in use". Every accepted connection
// must send preambleSize bytes within two seconds, which preamble turns into its address.
Result<std::unique_ptr<BtAcceptor>> listenLocal(const std::filesystem::path& path, size_t preambleSize,
                                                PreambleFn preamble);

// A listener file is at path, whether or not its process still runs.
bool localListenerAt(const std::filesystem::path& path);

}  // namespace velmora::platform
