/*
 * Walks UTF-8 text one code point at a time through decodeUtf8At, which reports length 0 where no
 * valid sequence starts. The mapping, cutting and counting loops then step over one byte, so they
 * still move on, while trimming stops there. What becomes of a bad byte is up to each function:
 * mapValid drops it, countChars counts it, codePoints writes U+FFFD. The functions that return a
 * view point into their argument and copy nothing.
 */
#include "base/text.h"

#include <utf8proc.h>

namespace velmora {

Utf8CodePoint decodeUtf8At(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // For a bad sequence utf8proc returns a negative error code, which must not reach the cast to
  // size_t; callers test for 0 instead.
  return {n < 1 ? 0 : static_cast<char32_t>(cp), n < 1 ? 0 : static_cast<size_t>(n)};
}

namespace {

void append(std::string& out, utf8proc_int32_t cp) {
  // No code point takes more than four bytes in UTF-8.
  utf8proc_uint8_t buf[4];
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(utf8proc_encode_char(cp, buf)));
}

template <class Map>
std::string mapValid(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decodeUtf8At(s, i);
    if (n == 0) {
      i++;
      continue;
    }
    append(out, map(cp));
    i += n;
  }
  return out;
}

bool isSpace(utf8proc_int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  // The switch has already named every white space character below U+0100, so only higher ones
  // need the category lookup.
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::string dropInvalidUtf8(std::string_view s) {
  return mapValid(s, [](utf8proc_int32_t cp) { return cp; });
}

std::string toLowerUtf8(std::string_view s) { return mapValid(s, utf8proc_tolower); }

std::string_view cutUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decodeUtf8At(s, i);
    size_t step = n == 0 ? 1 : n;
    // For "aõõ" and 4 bytes, end reaches 3; the second "õ" would end at byte 5, so the cut stays
    // at 3.
    if (i + step > maxBytes) break;
    i += step;
    end = i;
  }
  return s.substr(0, end);
}

size_t countChars(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); count++) {
    auto [cp, n] = decodeUtf8At(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decodeUtf8At(s, i);
    out.push_back(n == 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string toUtf8(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) append(out, static_cast<utf8proc_int32_t>(cp));
  return out;
}

std::string firstChars(std::string_view s, size_t max) {
  std::string out;
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < max; count++) {
    auto [cp, n] = decodeUtf8At(s, i);
    append(out, n == 0 ? 0xFFFD : cp);
    i += n == 0 ? 1 : n;
  }
  // When all of s fitted, its own bytes are returned, bad ones included, and the U+FFFD forms
  // gathered in out are discarded.
  return i >= s.size() ? std::string(s) : out;
}

bool isFormatChar(char32_t cp) {
  auto c = static_cast<utf8proc_int32_t>(cp);
  return utf8proc_codepoint_valid(c) && utf8proc_category(c) == UTF8PROC_CATEGORY_CF;
}

std::string_view trimSpaceUnicode(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    auto [cp, n] = decodeUtf8At(s, start);
    if (n == 0 || !isSpace(cp)) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    // The last character starts at most three continuation bytes back.
    size_t b = end - 1;
    while (b > start && end - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) b--;
    auto [cp, n] = decodeUtf8At(s, b);
    // The character has to end exactly at end. In " \x80" the step back lands on the blank, but 0
    // + 1 is not 2: a stray byte follows it, so nothing is trimmed.
    if (n == 0 || b + n != end || !isSpace(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

}  // namespace velmora
