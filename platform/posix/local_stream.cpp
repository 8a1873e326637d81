/*
 * Dials and listens on Unix stream sockets named by a file path. Both sides build their address in
 * withUnixAddress, which also copes with paths too long for the address struct. listenLocal dials
 * the path first and takes it over only when nobody answers. For an accepted peer, its callback
 * reads a preamble of fixed size and lets the caller's function turn that into the peer's address.
 */
#include "platform/local_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/path.h"
#include "platform/posix/fd_stream.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// Runs op on a sockaddr_un for path. Paths longer than sun_path go through the folder's
// descriptor in /proc, which the kernel resolves like the long path.
template <class Op>
int withUnixAddress(const fs::path& path, Op op) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string p = pathToUtf8(path);
  int dir = -1;
  // The array needs room for a final zero byte, so a path that fills it exactly already takes the
  // detour.
  if (p.size() >= sizeof sa.sun_path) {
    dir = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    p = "/proc/self/fd/" + std::to_string(dir) + "/" + pathToUtf8(path.filename());
  }
  // At most one byte less than the array is copied; the last byte stays zero from the
  // initialisation and ends the longest path that fits.
  std::memcpy(sa.sun_path, p.c_str(), std::min(p.size() + 1, sizeof sa.sun_path - 1));
  int rc = op(reinterpret_cast<sockaddr*>(&sa), static_cast<socklen_t>(sizeof sa));
  // close() may overwrite errno, which the callers read after a failure. The folder's descriptor
  // has to stay open until op has used the /proc path.
  int err = errno;
  if (dir >= 0) ::close(dir);
  errno = err;
  return rc;
}

// A connected Unix socket to path, or -1 with errno.
int connectUnix(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (withUnixAddress(path, [fd](sockaddr* sa, socklen_t len) { return ::connect(fd, sa, len); }) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The first size bytes a dialler sends, within two seconds.
Result<std::string> readPreamble(int fd, size_t size) {
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string buf(size, '\0');
  size_t got = 0;
  // A stream may deliver the preamble in pieces, so reading goes on until all of it is there. End
  // of stream, an error and a timeout end it alike.
  while (got < size) {
    ssize_t n = ::recv(fd, buf.data() + got, size - got, 0);
    if (n <= 0) return fail("sim: no preamble");
    got += static_cast<size_t>(n);
  }
  // A zero timeout means no limit, so later reads on this socket may wait as long as they need.
  tv = {0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return buf;
}

}  // namespace

Result<std::shared_ptr<Stream>> dialLocal(const fs::path& path) {
  int fd = connectUnix(path);
  if (fd < 0) return fail(connectError(errno));
  return std::shared_ptr<Stream>(std::make_shared<FdStream>(fd));
}

Result<std::unique_ptr<BtAcceptor>> listenLocal(const fs::path& path, size_t preambleSize,
                                                PreambleFn preamble) {
  // An answer means another process still listens there, and removing its socket file would cut it
  // off from new diallers.
  if (int live = connectUnix(path); live >= 0) {
    ::close(live);
    return fail(posixError(pathToUtf8(path), EADDRINUSE));
  }
  std::error_code ec;
  // bind() refuses a path that exists. A failed removal is ignored here because bind() then
  // reports it.
  fs::remove(path, ec);  // a socket left by a process that ended
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(posixError(pathToUtf8(path), errno));
  if (withUnixAddress(path, [fd](sockaddr* sa, socklen_t len) { return ::bind(fd, sa, len); }) != 0 ||
      ::listen(fd, 2) != 0) {
    int err = errno;
    ::close(fd);
    return fail(posixError(pathToUtf8(path), err));
  }
  auto peerAddress = [preambleSize, preamble = std::move(preamble)](int peer, const sockaddr_storage&) {
    auto bytes = readPreamble(peer, preambleSize);
    return bytes ? preamble(*bytes) : Result<std::string>(fail(bytes.error()));
  };
  return std::unique_ptr<BtAcceptor>(std::make_unique<FdAcceptor>(fd, std::move(peerAddress)));
}

bool localListenerAt(const fs::path& path) {
  // Looks at the file's type without connecting. With an error code is_socket does not throw, and
  // a missing path gives false.
  std::error_code ec;
  return fs::is_socket(path, ec);
}

}  // namespace velmora::platform
