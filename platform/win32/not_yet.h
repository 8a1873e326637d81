#pragma once
// The answer of the interfaces whose Windows form has not been built yet.

#include <string>

#include "base/error.h"

namespace velmora::platform {

// "<what>: not available on this platform yet"
inline Error notYet(const std::string& what) {
  return Error(what + ": not available on this platform yet", ErrorKind::kNotFound);
}

}  // namespace velmora::platform
