// The atomic writer's file operations on POSIX.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/file.h"
#include "base/path.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

Error posixError(const std::string& context, int err) {
  return fsError(context, std::error_code(err, std::generic_category()));
}

// Owns a descriptor open for writing. close() gives the descriptor up and reports the error, so
// the destructor closes only a file that close() was not called on.
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  Status append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(posixError("write " + pathToUtf8(path_), errno));
      // A write may take less than it was given: after 4 of 10 bytes, the next pass writes the
      // other 6.
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  Status sync() override {
    if (::fsync(fd_) != 0) return fail(posixError("sync " + pathToUtf8(path_), errno));
    return {};
  }

  Status close() override {
    int rc = ::close(fd_);
    // Forgotten even when close failed: Linux has released the number by then, and a second close
    // could hit a file another thread just opened.
    fd_ = -1;
    if (rc != 0) return fail(posixError("close " + pathToUtf8(path_), errno));
    return {};
  }

 private:
  int fd_;
  const fs::path path_;
};

class PosixFileOps final : public FileOps {
 public:
  Result<std::unique_ptr<WritableFile>> createExclusive(const fs::path& path, fs::perms mode) override {
    // Owner-only until the bits are set, so a secret never sits in a file others may read.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(posixError("create " + pathToUtf8(path), errno));
    // Unlike the mode given to open, fchmod ignores the umask, so the file gets exactly these
    // bits. O_EXCL made sure the file is new, so the unlink on failure does not remove one that
    // was there before.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(posixError("chmod " + pathToUtf8(path), err));
    }
    return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd, path));
  }

  // Replaces an existing target in one step; both paths must be on the same file system.
  Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(posixError("rename " + pathToUtf8(from), errno));
    return {};
  }

  void remove(const fs::path& path) override { ::unlink(path.c_str()); }

  // Syncing a file does not secure its name: after a rename, the folder must be synced too for the
  // new entry to survive a power loss.
  Status syncFolder(const fs::path& folder) override {
    // A bare file name such as "a.txt" has an empty parent path, which means the current folder.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(posixError("open " + pathToUtf8(dir), errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return fail(posixError("sync " + pathToUtf8(dir), err));
    return {};
  }
};

}  // namespace

FileOps& realFileOps() {
  static PosixFileOps ops;
  return ops;
}

std::FILE* openFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace velmora
