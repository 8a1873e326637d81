#pragma once
// The four libraries' file types: what each library takes in, by extension, and which of
// those the browser plays or shows in place.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::media {

// Extension (lower case, with its dot) to MIME type.
using TypeTable = std::vector<std::pair<std::string_view, std::string_view>>;

const TypeTable& videoTypes();
const TypeTable& audioTypes();
const TypeTable& imageTypes();
const TypeTable& bookTypes();

// The text from the last "." of the name to its end, lower-cased, when no separator
// ("/" or "\") follows that dot; otherwise "".
std::string extensionOf(std::string_view name);

// The browser plays the file in place (by its lower-case extension or kind "image").
bool playable(std::string_view ext, std::string_view kind);

}  // namespace velmora::media
