// The update host's manifest, and the package addresses and names inside it: whatever the
// bytes, a manifest that decodes names only allowed addresses and a plain package name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/update/manifest.h"

using namespace velmora::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const UpdateHosts hosts{"uuendus.example", "peegel.example:8443"};
  // The bytes as an address too.
  if (allowedPkg(bytes, hosts) && bytes.find("..") != std::string_view::npos) __builtin_trap();
  if (auto name = packageName(bytes)) {
    if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos || name->size() < 4) {
      __builtin_trap();
    }
  }
  auto m = decodeManifest(bytes, hosts);
  if (!m) return 0;
  if (m->version <= 0 || m->core.sha256.size() != 64 || m->core.parts.size() > kMaxParts) __builtin_trap();
  if (!allowedPkg(m->core.url, hosts)) __builtin_trap();
  for (const auto& p : m->core.parts) {
    if (!allowedPkg(p, hosts)) __builtin_trap();
  }
  (void)packageName(m->core.url);
  return 0;
}
