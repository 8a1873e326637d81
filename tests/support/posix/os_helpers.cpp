#include "tests/support/os_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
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

DescriptorExhaustion::DescriptorExhaustion(int keepFree) {
  rlimit old{};
  if (::getrlimit(RLIMIT_NOFILE, &old) != 0) return;
  oldLimit_ = old.rlim_cur;
  rlimit low = old;
  low.rlim_cur = 64;
  lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  for (int fd; (fd = ::dup(0)) >= 0;) held_.push_back(fd);
  for (; keepFree > 0 && !held_.empty(); keepFree--) {
    ::close(held_.back());
    held_.pop_back();
  }
}

void DescriptorExhaustion::release() {
  for (int fd : held_) ::close(fd);
  held_.clear();
  if (lowered_) {
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    old.rlim_cur = oldLimit_;
    ::setrlimit(RLIMIT_NOFILE, &old);
    lowered_ = false;
  }
}

uint64_t inodeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool makeFifo(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

std::filesystem::perms modeOf(const std::filesystem::path& p) {
  return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
}

std::filesystem::perms expectedMode(std::filesystem::perms mode) { return mode; }

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace velmora::testing
