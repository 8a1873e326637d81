// Base64 text from outside (sealed mesh messages, app bodies, media ids): any bytes either
// decode or are refused, and what decodes is the text OpenSSL's encoder writes for it.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace {

using namespace velmora::crypto;

std::string opensslEncode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The bytes as data: the same text as OpenSSL's, and back.
  std::string text = base64Encode(in);
  check(text == opensslEncode(in));
  check(base64Decode(text).value_or("?") == in);
  check(base64UrlRawDecode(base64UrlRawEncode(in)).value_or("?") == in);
  // The bytes as text: what decodes re-encodes to text of the same length that decodes to
  // the same bytes (the low bits of a last character before padding are ignored).
  for (Base64Alphabet a : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
    std::string out = "x";
    auto st = base64DecodeAppend(out, in, a);
    if (!st) {
      check(out == "x");
      continue;
    }
    std::string again = base64Encode(std::string_view(out).substr(1), a);
    check(again.size() == in.size());
    check(base64Decode(again, a).value_or("?") == std::string_view(out).substr(1));
  }
  (void)base64UrlRawDecode(in);
  return 0;
}
