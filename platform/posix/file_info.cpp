#include "platform/file_info.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/posix_error.h"

namespace velmora::platform {

Result<FileInfo> fileInfoNoFollow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(posixError("lstat " + path.string(), errno));
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.folder = S_ISDIR(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return info;
}

}  // namespace velmora::platform
