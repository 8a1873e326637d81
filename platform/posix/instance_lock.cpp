#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/path.h"
#include "platform/posix/posix_error.h"
#include "platform/system.h"

namespace velmora::platform {
namespace {

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// "Local\VelmoraKaivitaja" → "Local-VelmoraKaivitaja.lock"
std::string fileName(const std::string& name) {
  std::string out;
  for (char c : name) out += (c == '\\' || c == '/') ? '-' : c;
  return out + ".lock";
}

// The lock folder may sit where other users can create names (/tmp): it must be our own,
// or a stranger could hold our lock or swap the file under us. One of ours that is open to
// others is closed again; what a stranger put inside is refused by the file check below.
Status checkPrivateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(posixError("mkdir " + dir, errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(posixError("stat " + dir, errno));
  if (!S_ISDIR(st.st_mode)) return fail(Error(dir + ": not a folder", ErrorKind::kAccessDenied));
  if (st.st_uid != ::geteuid()) return fail(Error(dir + ": owned by another user", ErrorKind::kAccessDenied));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(posixError("chmod " + dir, errno));
  return {};
}

Status checkOwnFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(posixError("stat " + path, errno));
  if (!S_ISREG(st.st_mode)) return fail(Error(path + ": not a file", ErrorKind::kAccessDenied));
  if (st.st_uid != ::geteuid())
    return fail(Error(path + ": owned by another user", ErrorKind::kAccessDenied));
  return {};
}

}  // namespace

Result<std::unique_ptr<InstanceLock>> acquireInstanceLock(const std::string& name) {
  std::filesystem::path dir = userFolders().runtime;
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (auto ok = checkPrivateFolder(pathToUtf8(dir)); !ok) return fail(ok.error());
  std::string path = pathToUtf8(dir / fileName(name));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == ELOOP) return fail(Error(path + ": is a link", ErrorKind::kAccessDenied));
  if (fd < 0) return fail(posixError("open " + path, errno));
  if (auto own = checkOwnFile(fd, path); !own) {
    ::close(fd);
    return fail(own.error());
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(Error(name + " already exists", ErrorKind::kExists, 183));
    return fail(posixError("lock " + path, err));
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<FileLock>(fd));
}

}  // namespace velmora::platform
