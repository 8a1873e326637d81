// A response as any server the launcher calls may send it (update host, mirror, IP echo,
// each reachable by whoever sits on the network path), read by the one HTTP client: status
// lines, header fields, framing. The client returns a response or an error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/http_client.h"
#include "base/strings.h"
#include "platform/tcp.h"

namespace {
using namespace velmora;
using namespace std::chrono_literals;

platform::TcpListener& listener() {
  static std::unique_ptr<platform::TcpListener> l = [] {
    auto made = platform::listenTcp("127.0.0.1", 0);
    if (!made) __builtin_trap();
    return std::move(*made);
  }();
  return *l;
}

// Answers one connection with the bytes once the request's header has arrived.
void answerOnce(std::string_view answer) {
  auto conn = listener().accept();
  if (!conn) return;
  (*conn)->setDeadline(std::chrono::steady_clock::now() + 5s);
  for (;;) {
    auto r = platform::readLine(**conn, 8192);
    if (r.error || r.line == "\r\n") break;
  }
  (void)(*conn)->writeAll(answer);
  (*conn)->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  std::jthread server([answer] { answerOnce(answer); });
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(listener().port()) + "/manifest.json";
  request.timeout = 5s;
  request.maxBody = 16 * 1024;
  auto response = httpFetch(request);
  if (!response) return 0;
  if (response->body.size() > request.maxBody) __builtin_trap();
  for (const auto& [name, value] : response->headers) {
    // Names come lower case and both sides trimmed, as every caller compares them.
    if (name != toLowerAscii(name) || trimSpace(name) != name || trimSpace(value) != value) __builtin_trap();
  }
  return 0;
}
