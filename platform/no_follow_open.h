#pragma once
// Opening a file below a trusted folder without following any link on the way, so a link
// planted inside served content can never lead a response out of it.

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "platform/send_file.h"

namespace velmora::platform {

// Opens base/rel for a file response. rel is relative, with "/" separators and no "." or
// ".." segments; links in base itself are followed, none below it. A link or a special
// file anywhere in rel fails with kInvalid, a missing file with kNotFound.
Result<std::unique_ptr<FileReader>> openFileReaderNoFollow(const std::filesystem::path& base,
                                                           const std::filesystem::path& rel);

}  // namespace velmora::platform
