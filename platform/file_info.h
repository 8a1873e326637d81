#pragma once
// One status query that does not follow a final symbolic link and gives what a listing
// needs: the type, the size and the modification time, in one system call.

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace velmora::platform {

struct FileInfo {
  bool regular = false;  // a plain file: no folder, link, device, pipe or socket
  bool folder = false;
  uint64_t size = 0;
  int64_t mtimeNs = 0;  // nanoseconds since the Unix epoch
};

Result<FileInfo> fileInfoNoFollow(const std::filesystem::path& path);

}  // namespace velmora::platform
