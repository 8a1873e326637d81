#include "platform/profile_lock.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

bool lockFileHeld(const std::filesystem::path& lockFile) {
  // The browser may hold a write lock; a read-only descriptor can still ask about it.
  int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace velmora::platform
