#pragma once
// A bare keep-alive HTTP/1.1 client for loopback benchmarks: nothing but a TCP connection
// between the measurement and the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tcp.h"

namespace velmora::bench {

using Conn = std::unique_ptr<platform::TcpConn>;

// A connection to 127.0.0.1:port without Nagle's delay; exits the program on failure.
Conn dial(uint16_t port);
// Sends one request and reads its whole response (Content-Length or chunked); returns
// the body length, -1 on failure. buf holds the start of the response afterwards.
long long roundTrip(platform::TcpConn& conn, const std::string& request, std::vector<char>& buf);
// Requests per second that conns keep-alive connections, each sending request after
// request, get answered over span.
double requestsPerSecond(uint16_t port, const std::string& request, int conns, std::chrono::seconds span);
// A GET of path with the loopback Host and the page header "X-Tassiro: 1".
std::string pageRequest(const std::string& path, uint16_t port);

}  // namespace velmora::bench
