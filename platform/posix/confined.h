#pragma once
// Runs a step that parses what a stranger sent through a library we cannot mend in a child
// process of its own, so a hostile input that makes the library loop or eat memory costs a
// killed child, not a hung thread in the launcher.

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"

namespace velmora::platform {

// The bytes work returned in the child. Fails when the child runs past limit (it is killed,
// with all it allocated) or dies instead of answering.
Result<std::string> runConfined(const std::function<std::string()>& work, std::chrono::milliseconds limit);

}  // namespace velmora::platform
