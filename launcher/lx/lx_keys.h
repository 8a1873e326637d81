#pragma once
// This device's long-lived lx1 identity and the identities pinned per peer address, kept in
// the Nearby data folder as "bt-identity.key" (PKCS #8 DER) and "bt-pins.json" (address →
// identity hash), both owner-only. Thread-safe; the identity is read-only after loading.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"
#include "base/mutex.h"

namespace velmora::lx {

inline constexpr std::string_view kIdentityFile = "bt-identity.key";
inline constexpr std::string_view kPinsFile = "bt-pins.json";
inline constexpr std::string_view kHelloRejected =
    "lx1 hello rejected (bad signature, other identity or unsigned from a pinned peer)";

// First 16 bytes of SHA-256 over the identity's SubjectPublicKeyInfo, in hexadecimal.
std::string lxIDHash(std::string_view spkiDer);

// The pins file's text: address (upper case) -> identity hash.
Result<std::map<std::string, std::string>> parsePins(std::string_view text);

class LxKeys {
 public:
  // No identity when the folder is empty or no key could be read or stored.
  const crypto::PKey& ident() const { return ident_; }
  // The pinned identity hash of an address, or empty.
  std::string pin(std::string_view address) const;
  // Pins and, with a folder, stores the pins file (a failure is logged).
  void setPin(std::string_view address, std::string hash);

 private:
  friend std::unique_ptr<LxKeys> loadLxKeys(const std::filesystem::path& dir);
  void loadIdentity();
  void loadPins() REQUIRES(mu_);

  std::filesystem::path dir_;
  crypto::PKey ident_;
  mutable Mutex mu_;
  std::map<std::string, std::string> pins_ GUARDED_BY(mu_);
  bool pinsWritable_ GUARDED_BY(mu_) = true;  // false when the file must be kept
};

// Loads the identity (making and storing one when the file does not exist yet) and the pins.
// A corrupt file is moved aside with ".bad" appended, never overwritten; a file that cannot
// be read is left alone (no identity: hellos go unsigned; pins: kept in memory only).
std::unique_ptr<LxKeys> loadLxKeys(const std::filesystem::path& dir);

// Plain text on a link is only for peers without a pin: a pinned peer must speak lx1, so a
// first message that is no hello (or a link without lx1 keys) fails with kHelloRejected, and the
// caller closes the link and drops what it queued.
Status allowPlaintext(const LxKeys& keys, std::string_view address);

}  // namespace velmora::lx
