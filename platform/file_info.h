#pragma once
// Status queries that do not follow a final symbolic link and give what a listing needs:
// the type, the size and the modification time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

struct FileInfo {
  bool regular = false;  // a plain file: no folder, link, device, pipe or socket
  bool folder = false;
  uint64_t size = 0;
  int64_t mtimeNs = 0;  // nanoseconds since the Unix epoch
};

Result<FileInfo> fileInfoNoFollow(const std::filesystem::path& path);

struct FolderEntry {
  std::string name;
  FileInfo info;       // type always; size and time only when sized
  bool sized = false;  // the status was read
};

// The entries of a folder ("." and ".." left out) in no particular order, each with its
// type, read as find reads them: the names and types from the folder itself, the status
// relative to the open folder, never through a link. wantSize(name) says which plain files
// need their size and time; an entry whose status cannot be read is left out. Fails when the
// folder cannot be opened.
Result<std::vector<FolderEntry>> scanFolder(const std::filesystem::path& dir,
                                            const std::function<bool(std::string_view name)>& wantSize);

}  // namespace velmora::platform
