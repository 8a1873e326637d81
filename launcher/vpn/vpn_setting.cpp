#include "launcher/vpn/vpn_setting.h"

#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"

namespace velmora::vpn {

namespace {
std::filesystem::path settingFile(const launcher::Folders& folders) { return folders.dataDir / "vpn.txt"; }
}  // namespace

bool vpnWanted(const launcher::Folders& folders) {
  if (folders.portableMode) return false;
  auto text = readFile(settingFile(folders), 64);
  return text && trimSpace(*text) == "1";
}

void setVPNWanted(const launcher::Folders& folders, bool on) {
  logf("VPN setting changed: {} ", on);
  (void)writeFileAtomic(settingFile(folders), on ? "1" : "0");
}

}  // namespace velmora::vpn
