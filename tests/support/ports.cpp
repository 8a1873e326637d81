#include "tests/support/ports.h"

#include <stdexcept>

#include "platform/tcp.h"

namespace velmora::testing {

uint16_t freeLoopbackPort() {
  auto l = platform::listenTcp("127.0.0.1", 0);
  // Port 0 handed on would mean "any port" to whoever binds it, so fail loudly instead.
  if (!l) throw std::runtime_error("free loopback port: " + l.error().message());
  uint16_t port = (*l)->port();
  (*l)->close();
  return port;
}

std::string freeLoopbackAddr() { return "127.0.0.1:" + std::to_string(freeLoopbackPort()); }

}  // namespace velmora::testing
