#include "platform/send_now.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/posix/posix_error.h"

namespace velmora::platform {

Result<size_t> sendNow(intptr_t nativeSocket, std::span<const std::string_view> parts) {
  // A few parts at a time is all one call needs: the socket rarely takes more than it holds.
  std::array<iovec, 64> iov;
  size_t count = std::min(parts.size(), iov.size());
  for (size_t i = 0; i < count; i++) iov[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  msghdr msg{};
  msg.msg_iov = iov.data();
  msg.msg_iovlen = count;
  for (;;) {
    ssize_t n = ::sendmsg(static_cast<int>(nativeSocket), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return fail(posixError("send", errno));
  }
}

}  // namespace velmora::platform
