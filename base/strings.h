#pragma once
// Small ASCII string rules shared by every room.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string toLowerAscii(std::string_view s);
bool equalFoldAscii(std::string_view a, std::string_view b);
bool startsWithFold(std::string_view s, std::string_view prefix);
// Without leading and trailing blanks, tabs, line ends, vertical tabs and form feeds.
std::string_view trimSpace(std::string_view s);
std::vector<std::string_view> split(std::string_view s, char sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string hexLower(std::string_view bytes);

}  // namespace velmora
