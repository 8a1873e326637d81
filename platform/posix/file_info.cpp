/*
 * Reads file metadata without following symbolic links, for one path or for a whole folder. The
 * folder scan takes each kind from the directory entry and calls fstatat only when that kind is
 * unknown or the caller wants a regular file's size, which saves a system call for the others.
 * Both ways turn a stat result into a FileInfo through infoOf.
 */
#include "platform/file_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.folder = S_ISDIR(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return info;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Result<FileInfo> fileInfoNoFollow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(posixError("lstat " + path.string(), errno));
  return infoOf(st);
}

Result<std::vector<FolderEntry>> scanFolder(const std::filesystem::path& dir,
                                            const std::function<bool(std::string_view name)>& wantSize) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(posixError("open " + dir.string(), errno));
  // On success the DIR owns fd and closedir releases it; only after a failure must fd be closed by
  // hand.
  std::unique_ptr<DIR, DirCloser> d(::fdopendir(fd));
  if (!d) {
    int err = errno;
    ::close(fd);
    return fail(posixError("opendir " + dir.string(), err));
  }
  std::vector<FolderEntry> out;
  while (const dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = e->d_name;
    bool unknown = e->d_type == DT_UNKNOWN;
    entry.info.regular = e->d_type == DT_REG;
    entry.info.folder = e->d_type == DT_DIR;
    if (unknown || (entry.info.regular && wantSize(entry.name))) {
      struct stat st {};
      // An entry deleted since readdir returned it is left out instead of failing the whole scan.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.info = infoOf(st);
      entry.sized = entry.info.regular;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velmora::platform
