#pragma once
// Unicode text rules over UTF-8 (utf8proc): cleaning, lower-casing and cutting names that
// come from outside (radio names, user labels).

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

struct Utf8CodePoint {
  char32_t cp;
  size_t length;  // 0: s[i] starts no valid sequence
};
// The code point that starts at s[i].
Utf8CodePoint decodeUtf8At(std::string_view s, size_t i);

// s without its invalid UTF-8 sequences (each bad byte is dropped).
std::string dropInvalidUtf8(std::string_view s);
// Unicode simple lower case of s; invalid sequences are dropped.
std::string toLowerUtf8(std::string_view s);
// The longest prefix of s of at most maxBytes bytes that ends on a character boundary.
std::string_view cutUtf8(std::string_view s, size_t maxBytes);
// The number of characters in s; an invalid byte counts as one.
size_t countChars(std::string_view s);
// s as code points; each invalid byte reads as U+FFFD.
std::u32string codePoints(std::string_view s);
// Code points back as UTF-8.
std::string toUtf8(std::u32string_view cps);
// The first max characters of s, as when it is cut as a list of code points: an invalid
// byte counts as one character and becomes U+FFFD. s itself when it has no more.
std::string firstChars(std::string_view s, size_t max);
// Unicode category Cf from utf8proc's tables: soft hyphen, zero-width characters, bidi
// controls, the byte-order mark and the other invisible format characters.
bool isFormatChar(char32_t cp);
// s without Unicode white space (the White_Space property) at both ends.
std::string_view trimSpaceUnicode(std::string_view s);

}  // namespace velmora
