/*
 * Keeps the VPN choice as one character in a file with a copy in memory. After the constructor's
 * single read, queries use the copy, and a change goes to the file first and then to the copy.
 */
#include "launcher/vpn/vpn_setting.h"

#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/atomic_write.h"

namespace velmora::vpn {
namespace {

std::filesystem::path settingFile(const launcher::Folders& folders) { return folders.dataDir / "vpn.txt"; }

bool stored(const launcher::Folders& folders) {
  // A missing or unreadable file counts as not wanted.
  auto text = readFile(settingFile(folders), 64);
  return text && trimSpace(*text) == "1";
}

}  // namespace

// Reads through the member because the argument has been moved from; folders_ is declared before
// wanted_ and is therefore ready.
VpnChoice::VpnChoice(launcher::Folders folders) : folders_(std::move(folders)), wanted_(stored(folders_)) {}

bool VpnChoice::wanted() const {
  if (folders_.portableMode) return false;
  MutexLock lock(mu_);
  return wanted_;
}

Status VpnChoice::set(bool on) {
  logf("VPN setting changed: {} ", on);
  // Held across the write, so the choice in memory is always the last one stored.
  MutexLock lock(mu_);
  auto written = writeFileAtomic(settingFile(folders_), on ? "1" : "0");
  if (!written) {
    logf("VPN setting not saved: {}", written.error().message());
    return failWrap("VPN setting not saved", written.error());
  }
  wanted_ = on;
  return {};
}

}  // namespace velmora::vpn
