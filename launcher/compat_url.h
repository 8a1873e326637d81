#pragma once
// The address check for pages opened in the Compatible profile, which has no tunnel: only
// plain http and https pages, from a bare address or a "velmora-uhilduv:" link.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::launcher {

// The normalised address, or an error whose text is shown to the user.
Result<std::string> parseCompatURL(std::string_view text);

}  // namespace velmora::launcher
