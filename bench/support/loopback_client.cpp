/*
 * Measures how fast a server on this machine answers over kept-open connections. Each client
 * thread dials its own connection and sends the next request only once the last response is read
 * whole, so a connection has at most one request in flight. A response ends at its declared length
 * or, when chunked, at the chunk of size zero. A failed round trip ends that thread's loop but
 * keeps its count, while a failed dial ends the whole process.
 */
#include "bench/support/loopback_client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace velmora::bench {

Conn dial(uint16_t port) {
  auto conn = platform::dialTcp("127.0.0.1", port, std::chrono::seconds(5));
  if (!conn) {
    std::fprintf(stderr, "connect: %s\n", conn.error().message().c_str());
    std::exit(1);
  }
  return std::move(*conn);
}

namespace {

// The rest of a chunked body whose first bytes are in have; returns its length.
long long readChunked(platform::TcpConn& conn, std::string have) {
  long long total = 0;
  size_t pos = 0;
  char buf[64 * 1024];
  auto more = [&] {
    auto n = conn.read(buf, sizeof buf);
    if (!n || *n == 0) return false;
    have.append(buf, *n);
    return true;
  };
  for (;;) {
    size_t eol;
    while ((eol = have.find("\r\n", pos)) == std::string::npos)
      if (!more()) return -1;
    long long size = std::strtoll(have.c_str() + pos, nullptr, 16);
    // Size line, CRLF, data, CRLF: for "5\r\nhello\r\n" eol is 1 and need is 10. The last chunk,
    // "0\r\n\r\n", needs 5, so its closing CRLF is read too before returning.
    size_t need = eol + 2 + static_cast<size_t>(size) + 2;
    while (have.size() < need)
      if (!more()) return -1;
    if (size == 0) return total;
    total += size;
    have.erase(0, need);
    pos = 0;
  }
}

}  // namespace

long long roundTrip(platform::TcpConn& conn, const std::string& request, std::vector<char>& buf) {
  if (!conn.writeAll(request)) return -1;
  size_t have = 0;
  long long bodyStart = -1, length = -1, total = -1;
  for (;;) {
    auto n = conn.read(buf.data() + have, buf.size() - have);
    if (!n || *n == 0) return -1;
    have += *n;
    if (bodyStart < 0) {
      std::string_view v(buf.data(), have);
      size_t end = v.find("\r\n\r\n");
      if (end == std::string_view::npos) continue;
      bodyStart = static_cast<long long>(end + 4);
      if (size_t te = v.find("Transfer-Encoding: chunked"); te != std::string_view::npos && te < end)
        return readChunked(conn, std::string(v.substr(end + 4)));
      size_t cl = v.find("Content-Length: ");
      if (cl == std::string_view::npos || cl > end) return -1;
      length = total = std::atoll(v.data() + cl + 16);
    }
    long long got = static_cast<long long>(have) - bodyStart;
    if (got >= length) return total;
    if (have == buf.size()) {  // a large body: drop what was read, keep counting
      // With a 64 KiB buffer, a 100-byte header and a 100000-byte body, got is 65436 and 34564
      // bytes remain to be read; total still holds the full length.
      length -= got;
      bodyStart = 0;
      have = 0;
    }
  }
}

std::string pageRequest(const std::string& path, uint16_t port) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Tassiro: 1\r\n\r\n";
}

double requestsPerSecond(uint16_t port, const std::string& request, int conns, std::chrono::seconds span) {
  std::atomic<long long> total{0};
  std::atomic<bool> stop{false};
  {
    // Declared in an inner scope so that the jthreads join before total is read; a client adds its
    // count only after its loop ends.
    std::vector<std::jthread> clients;
    for (int i = 0; i < conns; i++) {
      clients.emplace_back([&] {
        Conn conn = dial(port);
        std::vector<char> buf(64 * 1024);
        long long n = 0;
        while (!stop && roundTrip(*conn, request, buf) >= 0) n++;
        total += n;
      });
    }
    std::this_thread::sleep_for(span);
    stop = true;
  }
  return static_cast<double>(total) / std::chrono::duration<double>(span).count();
}

}  // namespace velmora::bench
