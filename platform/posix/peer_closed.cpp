/*
 * Peeks at one byte without waiting, so pending data stays in the socket for the real reader.
 */
#include "platform/peer_closed.h"

#include <sys/socket.h>

#include <cerrno>

namespace velmora::platform {

bool peerClosed(intptr_t nativeSocket) {
  char byte;
  ssize_t n = ::recv(static_cast<int>(nativeSocket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // Zero bytes mean the peer ended its stream; one byte means data is waiting.
  if (n >= 0) return n == 0;
  // Nothing to read yet, or an interrupted call, says nothing about the peer; other errors count
  // as closed.
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace velmora::platform
