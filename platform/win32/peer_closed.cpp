#include "platform/peer_closed.h"

#include <winsock2.h>

namespace velmora::platform {

bool peerClosed(intptr_t nativeSocket) {
  const SOCKET s = static_cast<SOCKET>(nativeSocket);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLERR | POLLHUP)) != 0) return true;
  char byte;
  return ::recv(s, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace velmora::platform
