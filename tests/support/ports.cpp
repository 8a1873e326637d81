#include "tests/support/ports.h"

#include <random>
#include <stdexcept>

#include "platform/tcp.h"

namespace velmora::testing {
namespace {

// Below every system's range of ports for bind(0) and outgoing connections (Linux from
// 32768, Windows from 49152): tests run side by side, and a port one test was handed and
// has not bound yet must not be given meanwhile to another test's server on port 0.
constexpr int kFirstPort = 20000, kLastPort = 32000;

}  // namespace

uint16_t freeLoopbackPort() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(kFirstPort, kLastPort);
  Error last("no port tried");
  for (int attempt = 0; attempt < 100; attempt++) {
    auto port = static_cast<uint16_t>(pick(random));
    auto l = platform::listenTcp("127.0.0.1", port);
    if (!l) {
      last = l.error();
      continue;  // in use
    }
    (*l)->close();
    return port;
  }
  // Port 0 handed on would mean "any port" to whoever binds it, so fail loudly instead.
  throw std::runtime_error("free loopback port: " + last.message());
}

std::string freeLoopbackAddr() { return "127.0.0.1:" + std::to_string(freeLoopbackPort()); }

}  // namespace velmora::testing
