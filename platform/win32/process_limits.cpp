#include "platform/process_limits.h"

namespace velmora::platform {

// Sockets and files are kernel handles here, which a process may hold by the million
// (2^24); there is no lower limit to raise.
size_t openFileLimit() { return size_t{1} << 24; }

size_t raiseOpenFileLimit() { return openFileLimit(); }

// A send to a closed socket fails with an error already; there is no signal to ignore.
void ignoreBrokenPipes() {}

}  // namespace velmora::platform
