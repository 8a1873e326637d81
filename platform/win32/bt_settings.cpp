/*
 * Opens the Bluetooth page of Windows Settings through the shell's URI handling.
 */
#include "platform/bt_settings.h"

#include "platform/shell.h"

namespace velmora::platform {

Status openBtSettings() { return makeShell()->open("ms-settings:bluetooth"); }

}  // namespace velmora::platform
