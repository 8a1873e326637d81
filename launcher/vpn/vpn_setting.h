#pragma once
// The user's VPN choice for the Secure profile. dataDir/"vpn.txt" ("1" or "0") is its
// store, read once; the launcher is its only writer, so the choice is kept in memory and
// a request never reads the file. Thread-safe.

#include "base/error.h"
#include "base/mutex.h"
#include "launcher/common/folders.h"

namespace velmora::vpn {

class VpnChoice {
 public:
  // Reads the store: only exactly "1" (blanks around ignored) means wanted.
  explicit VpnChoice(launcher::Folders folders);
  VpnChoice(const VpnChoice&) = delete;
  VpnChoice& operator=(const VpnChoice&) = delete;

  // Never wanted in portable mode.
  bool wanted() const;
  // Stores the choice. A failed write keeps the old one, on disk and here, and is the
  // error returned.
  Status set(bool on);

 private:
  const launcher::Folders folders_;
  mutable Mutex mu_;
  bool wanted_ GUARDED_BY(mu_);
};

}  // namespace velmora::vpn
