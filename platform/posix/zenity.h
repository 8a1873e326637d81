#pragma once
// What the zenity dialogs share: whether a display exists to show them on, and how long a
// dialog may wait for its user.

#include <chrono>

namespace velmora::platform {

// A dialog waits for its user, but not past a day: one nobody can see (a display gone)
// would otherwise hold its task until the process ends.
inline constexpr std::chrono::hours kZenityAnswerLimit{24};

// DISPLAY or WAYLAND_DISPLAY names a display.
bool haveDisplay();

}  // namespace velmora::platform
