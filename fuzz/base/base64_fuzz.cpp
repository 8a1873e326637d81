// Base64 text from outside (sealed mesh messages, app bodies, media ids): any bytes either
// decode or are refused, and what decodes is the text OpenSSL's encoder writes for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "tests/support/openssl_base64.h"

namespace {

using namespace velmora::crypto;

using velmora::testing::opensslEncode;

void check(bool ok) {
  if (!ok) std::abort();
}

// The strict rule, written plainly: a length that is a multiple of four, and every byte
// before the trailing padding in the alphabet; the error names the first that is not.
std::string expectedError(std::string_view text, Base64Alphabet a) {
  if (text.size() % 4 != 0) return "illegal base64 data: bad length";
  size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string_view chars = a == Base64Alphabet::kUrlSafe
                               ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i + pad < text.size(); i++) {
    if (chars.find(text[i]) == std::string_view::npos)
      return "illegal base64 data at input byte " + std::to_string(i);
  }
  return "";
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
  // The URL-safe text is the same with its two characters swapped in.
  std::string url = base64Encode(in, Base64Alphabet::kUrlSafe);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  check(url == text);
  // The bytes as text: refused exactly by the rule, with its error; what decodes re-encodes
  // to text of the same length that decodes to the same bytes (the low bits of a last
  // character before padding are ignored).
  for (Base64Alphabet a : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
    std::string out = "x";
    auto st = base64DecodeInto(out, in, a);
    std::string expected = expectedError(in, a);
    if (!st) {
      check(out.empty() && st.error().message() == expected);
      continue;
    }
    check(expected.empty());
    std::string again = base64Encode(out, a);
    check(again.size() == in.size());
    check(base64Decode(again, a).value_or("?") == out);
  }
  (void)base64UrlRawDecode(in);
  return 0;
}
