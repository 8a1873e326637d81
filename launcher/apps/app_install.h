#pragma once
// Unpacking an upload into an app folder: one HTML page, or a zip site entry by entry
// under the app's limits. Files stream from the archive to disk; nothing is held whole.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::apps {

struct InstallLimits {
  uint64_t maxTotalBytes = 104857600;  // unpacked, over all entries read
  size_t maxFiles = 5000;              // distinct names
};

// Folders of apps are the owner's only.
inline constexpr auto kFolderMode = std::filesystem::perms(0700);
inline constexpr auto kFileMode = std::filesystem::perms(0600);

// Creates folder (0700) and unpacks the upload held in the file upload into its "files"
// subfolder; uploadName (any case) chooses ".html"/".htm" or ".zip". An HTML upload is
// moved, not copied. Returns the entry page. On failure folder may hold a partial
// install: the caller removes it. Errors: "html or zip required", "bad zip",
// "bad path in zip", "too large", "no html file", or a file-system error's text.
Result<std::string> installUpload(const std::filesystem::path& upload, std::string_view uploadName,
                                  const std::filesystem::path& folder, const InstallLimits& limits = {});

}  // namespace velmora::apps
