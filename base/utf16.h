#pragma once
// UTF-8 ⇄ UTF-16, for the fixed text fields of the Windows-shaped interfaces. Invalid input
// becomes U+FFFD.

#include <string>
#include <string_view>

namespace velmora {

std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

}  // namespace velmora
