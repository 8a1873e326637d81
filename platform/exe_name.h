#pragma once
// Program file names carry the platform's suffix: ".exe" on Windows, nothing on POSIX.

#include <string>
#include <string_view>

namespace velmora::platform {

std::string exeName(std::string_view base);

}  // namespace velmora::platform
