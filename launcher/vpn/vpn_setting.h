#pragma once
// The user's VPN choice for the Secure profile: dataDir/"vpn.txt" holding "1" or "0".

#include "launcher/common/folders.h"

namespace velmora::vpn {

// The stored choice; never wanted in portable mode, and only exactly "1" (blanks around
// ignored) means wanted.
bool vpnWanted(const launcher::Folders& folders);
// Stores the choice; a write failure keeps the old one on disk.
void setVPNWanted(const launcher::Folders& folders, bool on);

}  // namespace velmora::vpn
