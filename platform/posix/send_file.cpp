/*
 * Serves a regular file by offset, either into a buffer or straight to a socket through sendfile.
 * Both factory functions end in fileReaderFromFd(), which checks the descriptor and hands it to a
 * PosixFileReader that closes it when destroyed. Size and modification time are taken once at that
 * point, so they do not follow later changes to the file.
 */
#include "platform/send_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "platform/posix/fd_file_reader.h"
#include "platform/posix/no_sigpipe.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {

class PosixFileReader final : public FileReader {
 public:
  PosixFileReader(int fd, const struct stat& st) : fd_(fd), size_(static_cast<uint64_t>(st.st_size)) {
    modTime_ =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  }
  ~PosixFileReader() override { ::close(fd_); }

  uint64_t size() const override { return size_; }
  std::chrono::system_clock::time_point modTime() const override { return modTime_; }

  // pread leaves the descriptor's file position alone, so reads at different offsets do not
  // disturb each other. The result may be shorter than max, and is 0 at or past the end of the
  // file.
  Result<size_t> readAt(char* buf, size_t max, uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pread(fd_, buf, max, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return fail(posixError("read", errno));
    }
  }

  Status sendTo(intptr_t socket, uint64_t offset, uint64_t count) override {
    blockSigpipeInThisThread();
    int out = static_cast<int>(socket);
    auto off = static_cast<off_t>(offset);
    while (count > 0) {
      // At most 1 GiB per call: 2.5 GiB takes at least three. sendfile moves off forward itself,
      // so only count is adjusted here.
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, 1 << 30));
      ssize_t n = ::sendfile(out, fd_, &off, chunk);
      if (n > 0) {
        count -= static_cast<uint64_t>(n);
        continue;
      }
      // The file has shrunk, or the range reached past its end; without this check the loop would
      // never finish.
      if (n == 0) return fail("sendfile: file ended early", ErrorKind::kInvalid);
      if (errno == EINTR) continue;
      // A non-blocking socket is full. This waits without a time limit until it takes more.
      if (errno == EAGAIN) {
        pollfd p{out, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return fail(posixError("poll", errno));
        continue;
      }
      return fail(posixError("sendfile", errno));
    }
    return {};
  }

 private:
  int fd_;
  uint64_t size_;
  std::chrono::system_clock::time_point modTime_;
};

}  // namespace

// Takes over fd in every case: on failure it is closed here, so the caller must not close it
// again.
Result<std::unique_ptr<FileReader>> fileReaderFromFd(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(posixError("stat " + name, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(name + ": not a regular file", ErrorKind::kInvalid);
  }
  return std::unique_ptr<FileReader>(std::make_unique<PosixFileReader>(fd, st));
}

Result<std::unique_ptr<FileReader>> openFileReader(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not hang; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(posixError("open " + pathToUtf8(path), errno));
  return fileReaderFromFd(fd, pathToUtf8(path));
}

}  // namespace velmora::platform
