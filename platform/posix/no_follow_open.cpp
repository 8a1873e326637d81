#include "platform/no_follow_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "platform/posix/fd_file_reader.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::unique_ptr<FileReader>> openFileReaderNoFollow(const std::filesystem::path& base,
                                                           const std::filesystem::path& rel) {
  std::string name = pathToUtf8(base / rel);
  if (rel.empty() || rel.is_absolute()) return fail(name + ": bad path", ErrorKind::kInvalid);
  Fd dir{::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return fail(posixError("open " + pathToUtf8(base), errno));
  auto last = std::prev(rel.end());
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    const std::string part = it->string();
    if (part.empty() || part == "." || part == "..") return fail(name + ": bad path", ErrorKind::kInvalid);
    // O_NONBLOCK: opening a FIFO must not hang; regular files ignore it.
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (it == last ? O_NONBLOCK : O_DIRECTORY);
    int fd = ::openat(dir.fd, part.c_str(), flags);
    if (fd < 0) {
      int err = errno;
      // A link as any component is refused like a special file; ENOTDIR is a link or a
      // file where a folder was expected.
      if (err == ELOOP || err == ENOTDIR) return fail(name + ": not a regular file", ErrorKind::kInvalid);
      return fail(posixError("open " + name, err));
    }
    if (it == last) return fileReaderFromFd(fd, name);
    ::close(dir.fd);
    dir.fd = fd;
  }
  return fail(name + ": bad path", ErrorKind::kInvalid);
}

Result<std::unique_ptr<FileReader>> openFileReaderNoLinks(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail(path.string() + ": bad path", ErrorKind::kInvalid);
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return fileReaderFromFd(static_cast<int>(fd), path.string());
  int err = errno;
  // Kernels before 5.6 (or a filter that forbids the call): part by part from the top.
  if (err == ENOSYS || err == EPERM) return openFileReaderNoFollow("/", path.relative_path());
  if (err == ELOOP || err == ENOTDIR)
    return fail(path.string() + ": not a regular file", ErrorKind::kInvalid);
  return fail(posixError("open " + path.string(), err));
}

}  // namespace velmora::platform
