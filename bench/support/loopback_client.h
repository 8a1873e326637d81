#pragma once
// A bare keep-alive HTTP/1.1 client for loopback benchmarks: no library between the
// measurement and the socket.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

// A connected TCP socket to 127.0.0.1:port with Nagle off; exits the program on failure.
int dial(uint16_t port);
// Sends one request and reads its whole response (Content-Length or chunked); returns
// the body length, -1 on failure. buf holds the start of the response afterwards.
long long roundTrip(int fd, const std::string& request, std::vector<char>& buf);
// A GET of path with the loopback Host and the page header "X-Tassiro: 1".
std::string pageRequest(const std::string& path, uint16_t port);

}  // namespace velmora::bench
