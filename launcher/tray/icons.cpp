#include "launcher/tray/tray.h"

namespace velmora::tray {

Icons loadIcons(platform::TrayHost& host, const std::filesystem::path& iconDir) {
  Icons icons;
  icons.vpnOn = host.loadIcon(iconDir / "vpn-sees.ico");
  icons.vpnOff = host.loadIcon(iconDir / "vpn-valjas.ico");
  static constexpr const char* kStates[2] = {"vpn-valjas", "vpn-sees"};
  static constexpr const char* kFrames[3] = {".ico", "-pool.ico", "-avatud.ico"};
  for (int s = 0; s < 2; s++) {
    for (int f = 0; f < 3; f++) {
      icons.eyes[s][f] = host.loadIcon(iconDir / (std::string(kStates[s]) + kFrames[f]));
    }
    // A missing half or open frame shows the closed frame of the same state.
    for (int f = 1; f < 3; f++) {
      if (!icons.eyes[s][f]) icons.eyes[s][f] = icons.eyes[s][0];
    }
  }
  return icons;
}

}  // namespace velmora::tray
