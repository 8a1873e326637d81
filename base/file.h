#pragma once
// Whole-file reads and the one atomic writer every store goes through.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

// The file's bytes. Fails with kNotFound when it does not exist, and with kInvalid when it
// is larger than maxBytes (checked before reading).
Result<std::string> readFile(const std::filesystem::path& path, uint64_t maxBytes = UINT64_MAX);

struct AtomicWrite {
  std::string tmpSuffix = ".tmp";  // the temporary sibling is path + suffix
  std::filesystem::perms mode = std::filesystem::perms(0644);
  bool skipWhenSame = true;  // leave the target alone when it already holds the bytes
};

// Writes data to a temporary sibling, sets its permission bits and renames it over path,
// so readers see the old or the new content, never a mix. Returns false when skipped
// because the target already held the bytes. On failure the temporary file is removed
// and the target is unchanged.
Result<bool> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                             const AtomicWrite& options = {});

// Error from a std::error_code, with "context: reason" and the system code kept.
Error fsError(std::string context, const std::error_code& ec);

}  // namespace velmora
