#pragma once
// The one translator from errno to Error for the POSIX layer: the codes callers act on
// become kinds, the number stays for the log.

#include <string>

#include "base/error.h"

namespace velmora::platform {

Error posixError(const std::string& context, int err);

}  // namespace velmora::platform
