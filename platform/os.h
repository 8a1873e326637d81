#pragma once
// Compile-time facts about the target system that core code may branch on without
// preprocessor tests of its own.

#include <string_view>

namespace velmora::platform {

#ifdef _WIN32
inline constexpr bool kIsWindows = true;
inline constexpr std::string_view kExeSuffix = ".exe";
#else
inline constexpr bool kIsWindows = false;
inline constexpr std::string_view kExeSuffix = "";
#endif

}  // namespace velmora::platform
