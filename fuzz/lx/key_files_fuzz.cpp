// The two files of the lx1 keys as found on disk, which a crash or another program may have
// left in any state: the identity key (PKCS #8 DER) and the pins (address -> identity hash).
// A key that loads signs what it verifies; pins that load store and load again alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/crypto.h"
#include "base/json.h"
#include "launcher/lx/lx_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto key = crypto::PKey::fromPkcs8Der(bytes)) {
    if (!key->isP256()) __builtin_trap();
    auto signature = key->signSha256("hello");
    if (!signature || !key->verifySha256("hello", *signature)) __builtin_trap();
    auto spki = key->spkiDer();
    if (!spki || lx::lxIDHash(*spki).size() != 32) __builtin_trap();
  }
  if (auto pins = lx::parsePins(bytes)) {
    Json j = Json::object();
    for (const auto& [address, hash] : *pins) j[address] = hash;
    auto again = lx::parsePins(encodeJson(j));
    if (!again || *again != *pins) __builtin_trap();
  }
  return 0;
}
