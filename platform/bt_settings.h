#pragma once
// Opens the desktop's Bluetooth settings for the user (Windows: "ms-settings:bluetooth"
// through the shell; POSIX: "gnome-control-center bluetooth", else xdg-open
// "settings://bluetooth"). Returns once the program is started, not when it ends.

#include "base/error.h"

namespace velmora::platform {

Status openBtSettings();

}  // namespace velmora::platform
