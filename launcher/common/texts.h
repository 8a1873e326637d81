#pragma once
// Texts the launcher shows in more than one room.

namespace velmora::launcher {

// The title of every error message box.
inline constexpr const char* kErrorTitle = "Velmora \xE2\x80\x93 error";

}  // namespace velmora::launcher
