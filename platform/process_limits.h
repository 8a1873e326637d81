#pragma once
// Process-wide resource settings a long-running server needs.

#include <cstddef>

namespace velmora::platform {

// Raises this process's open-descriptor limit to the most it may have and returns the limit
// now in force (0 when it cannot be read). A server sizes its connection cap from it.
size_t raiseOpenFileLimit();

// The open-descriptor limit in force; 0 when it cannot be read.
size_t openFileLimit();

// A write to a closed pipe or socket fails with an error instead of ending the process.
void ignoreBrokenPipes();

}  // namespace velmora::platform
