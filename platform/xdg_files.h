#pragma once
// Pure text rules for the XDG files of a link-scheme registration: the .desktop entry and
// the edit of the user's mimeapps.list. Kept apart from the file writes so they can be
// table-tested and fuzzed.

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/link_scheme.h"

namespace velmora::platform::xdg {

// "<scheme>.desktop", the desktop id the default points at.
std::string desktopId(const LinkScheme& scheme);

// The .desktop entry that starts scheme.executable with the link ("%u"). Fails with
// kInvalid when the name or path holds a control character, which no entry can carry.
Result<std::string> desktopEntry(const LinkScheme& scheme);

// mimeapps.list text with "<mimeType>=<desktopId>" as the only entry for mimeType in its
// "[Default Applications]" group (the group is added when missing). Every other line stays
// as it was; the result ends with a line feed.
std::string setDefaultApplication(std::string_view text, std::string_view mimeType,
                                  std::string_view desktopId);

}  // namespace velmora::platform::xdg
