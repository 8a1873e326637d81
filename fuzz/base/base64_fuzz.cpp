// Base64 text from outside (sealed mesh messages, app bodies, media ids): any bytes either
// decode or are refused, and what decodes is the text OpenSSL's encoder writes for it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/internal/base64_vector.h"
#include "tests/support/openssl_base64.h"

namespace {

using namespace velmora::crypto;

using velmora::crypto::internal::Base64Path;
using velmora::testing::opensslEncode;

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
  // Any range of the text, as the frames of a sealed message take it.
  size_t from = size > 0 ? data[0] * text.size() / 255 : 0;
  size_t to = size > 1 ? from + data[1] * (text.size() - from) / 255 : from;
  std::string part(to - from, '?');
  base64EncodeRange(part, in, from);
  check(part == std::string_view(text).substr(from, to - from));
  // The bytes as text: what decodes re-encodes to text of the same length that decodes to
  // the same bytes (the low bits of a last character before padding are ignored). The
  // vector and the scalar path agree on every text and every error; encoding too.
  for (Base64Alphabet a : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
    std::string out = "x", scalar = "x";
    auto st = internal::base64DecodeBy(Base64Path::kVector, out, in, a);
    auto scalarSt = internal::base64DecodeBy(Base64Path::kScalar, scalar, in, a);
    check(out == scalar && bool(st) == bool(scalarSt));
    std::string vectorText(base64Size(in.size()), '\0'), scalarText = vectorText;
    internal::base64EncodeBy(Base64Path::kVector, vectorText, in, a);
    internal::base64EncodeBy(Base64Path::kScalar, scalarText, in, a);
    check(vectorText == scalarText);
    if (!st) {
      check(out.empty() && st.error().message() == scalarSt.error().message());
      continue;
    }
    std::string again = base64Encode(out, a);
    check(again.size() == in.size());
    check(base64Decode(again, a).value_or("?") == out);
  }
  (void)base64UrlRawDecode(in);
  return 0;
}
