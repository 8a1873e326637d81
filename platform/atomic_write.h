#pragma once
// The one atomic writer every store goes through.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

class FileOps;

struct AtomicWrite {
  // Each write's temporary sibling is path + "." + random hex + suffix, created exclusively,
  // so concurrent writers never share one.
  std::string tmpSuffix = ".tmp";
  std::filesystem::perms mode = std::filesystem::perms(0644);
  bool skipWhenSame = true;  // leave the target alone when it already holds the bytes
  // Sync the file and its folder. Off only for a file that is remade at every start and is
  // worthless after a crash (the hand-off port file): the rename stays atomic either way.
  bool durable = true;
  FileOps* ops = nullptr;  // null: the real file system
};

// Writes data to a temporary sibling of its own with the permission bits set first, syncs
// it and renames it over path, so readers and concurrent writers see one whole content,
// never a mix. Returns false when skipped because the target already held the bytes. On
// failure the temporary file is removed and the target is unchanged.
Result<bool> writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                             const AtomicWrite& options = {});

}  // namespace velmora
