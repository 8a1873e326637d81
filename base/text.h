#pragma once
// Text measured in characters (Unicode code points), not bytes: counting, cutting on a
// character boundary, and the Unicode category tests that names and titles need. The
// one place that walks UTF-8 with utf8proc's tables.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Calls each(codePoint, bytes) for every character in order; a byte that starts no valid
// UTF-8 sequence is passed alone with codePoint -1.
void forEachChar(std::string_view s, const std::function<void(int32_t cp, std::string_view bytes)>& each);

// The number of characters; an invalid byte counts as one.
size_t countChars(std::string_view s);

// The first max characters; invalid bytes count as one character each and become U+FFFD,
// as when the text is cut as a list of code points. Text that already fits is unchanged.
std::string firstChars(std::string_view s, size_t max);

// The UTF-8 bytes of one code point (U+FFFD for a value that is none).
std::string encodeChar(int32_t cp);

// Unicode category Cf: soft hyphen, zero-width characters, bidi controls, the byte-order
// mark and the other invisible format characters.
bool isFormatChar(int32_t cp);

// Unicode white space (White_Space property, as strings.TrimSpace in Go treats it).
bool isSpaceChar(int32_t cp);

// Without Unicode white space at both ends.
std::string_view trimSpaceUnicode(std::string_view s);

}  // namespace velmora
