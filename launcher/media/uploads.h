#pragma once
// Files the browser's pages upload into the video library's upload folder: a safe name, a
// free name beside the files already there, and the body streamed to disk, never held in
// memory.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::media {

inline constexpr size_t kStemChars = 150;
inline constexpr size_t kExtBytes = 12;
inline constexpr int kNameVariants = 9999;

// The last part of the name without control and format characters, with the characters
// that no Windows name may hold turned into "_", trimmed, a reserved device name guarded
// with "_" and the stem cut to 150 characters. "bad file name" without stem or extension.
Result<std::string> safeUploadName(std::string_view name);

// Creates a new empty file named name, or "stem (n).ext" for the first free n from 2 to
// 9999, in folder, and gives its path.
Result<std::filesystem::path> reserve(const std::filesystem::path& folder, const std::string& name);

// The temporary files of uploads: ".upload-<random>.part".
bool isUploadPart(std::string_view fileName);

}  // namespace velmora::media
