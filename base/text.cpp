#include "base/text.h"

#include <utf8proc.h>

namespace velmora {
namespace {

// The character at s[i]: its code point (-1 when invalid) and its length in bytes.
std::pair<int32_t, size_t> charAt(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n < 1) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

}  // namespace

void forEachChar(std::string_view s, const std::function<void(int32_t cp, std::string_view bytes)>& each) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = charAt(s, i);
    each(cp, s.substr(i, n));
    i += n;
  }
}

size_t countChars(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); count++) i += charAt(s, i).second;
  return count;
}

std::string encodeChar(int32_t cp) {
  if (!utf8proc_codepoint_valid(cp)) cp = 0xFFFD;
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::string firstChars(std::string_view s, size_t max) {
  std::string out;
  size_t count = 0;
  size_t i = 0;
  for (; i < s.size() && count < max; count++) {
    auto [cp, n] = charAt(s, i);
    out += cp < 0 ? encodeChar(0xFFFD) : std::string(s.substr(i, n));
    i += n;
  }
  return i >= s.size() ? std::string(s) : out;
}

bool isFormatChar(int32_t cp) {
  return cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_CF;
}

bool isSpaceChar(int32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view trimSpaceUnicode(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    auto [cp, n] = charAt(s, start);
    if (!isSpaceChar(cp)) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) b--;
    auto [cp, n] = charAt(s, b);
    if (b + n != end || !isSpaceChar(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

}  // namespace velmora
