/*
 * Tells from the environment whether a display is named; a variable set to "" counts as unset.
 */
#include "platform/posix/zenity.h"

#include <cstdlib>

namespace velmora::platform {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

}  // namespace velmora::platform
