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

}  // namespace

Result<std::unique_ptr<InstanceLock>> acquireInstanceLock(const std::string& name) {
  std::filesystem::path dir = userFolders().runtime;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  std::string path = pathToUtf8(dir / fileName(name));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(posixError("open " + path, errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(Error(name + " already exists", ErrorKind::kExists, 183));
    return fail(posixError("lock " + path, err));
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<FileLock>(fd));
}

}  // namespace velmora::platform
