#include "platform/tcp.h"

namespace velmora::platform {

LineRead readLine(TcpConn& conn, size_t maxBytes) {
  LineRead out;
  // One byte at a time: the protocols are a few short lines and nothing may be read past
  // the line end.
  while (out.line.size() < maxBytes) {
    char c;
    auto n = conn.read(&c, 1);
    if (!n) {
      out.error = n.error();
      return out;
    }
    if (*n == 0) {
      out.error = Error("EOF", ErrorKind::kClosed);
      return out;
    }
    out.line.push_back(c);
    if (c == '\n') return out;
  }
  out.error = Error("line longer than " + std::to_string(maxBytes) + " bytes", ErrorKind::kInvalid);
  return out;
}

}  // namespace velmora::platform
