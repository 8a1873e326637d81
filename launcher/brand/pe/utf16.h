#pragma once
// UTF-8 and UTF-16 (the resource format's text) conversions. Invalid input becomes U+FFFD.

#include <string>
#include <string_view>

namespace velmora::brand::pe {

std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);

}  // namespace velmora::brand::pe
