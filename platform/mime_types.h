#pragma once
// The content types the system registers for file extensions: the registry's
// HKEY_CLASSES_ROOT "Content Type" values on Windows, /etc/mime.types on POSIX.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

// Extension (lower case, with its dot) and type, in the order found; empty when the
// system has none. Read anew on every call.
using MimeTypeList = std::vector<std::pair<std::string, std::string>>;
MimeTypeList registeredMimeTypes();

// The mime.types format: one type per line followed by its extensions, separated by
// blanks; "#" starts a comment. Lines without extensions are skipped.
MimeTypeList parseMimeTypes(std::string_view text);

}  // namespace velmora::platform
