#include "tests/support/ports.h"

#include "platform/tcp.h"

namespace velmora::testing {

uint16_t freeLoopbackPort() {
  auto l = platform::listenTcp("127.0.0.1", 0);
  if (!l) return 0;
  uint16_t port = (*l)->port();
  (*l)->close();
  return port;
}

std::string freeLoopbackAddr() { return "127.0.0.1:" + std::to_string(freeLoopbackPort()); }

}  // namespace velmora::testing
