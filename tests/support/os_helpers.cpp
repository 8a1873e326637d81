/*
 * Forks a child to hold a file lock, with two pipes to order the steps, and asks stat and mkfifo
 * about paths; failures come back as 0 or false.
 */
#include "tests/support/os_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

ForeignLock::ForeignLock(const std::filesystem::path& file) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(release[1]);
    // The child's copy of the release pipe's write end must be closed by now, or its read below
    // would not end when the parent closes its own.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &l);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(release[0]);
  ::close(ready[1]);
  // Blocks until the child has tried for the lock, so the constructor does not return before that.
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  release_ = release[1];
  pid_ = pid;
}

ForeignLock::~ForeignLock() {
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

uint64_t inodeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool makeFifo(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

}  // namespace velmora::testing
