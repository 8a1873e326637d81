/*
 * Fetches the public address that echo services see through a SOCKS proxy, and probes a port with
 * a bare TCP connection. The first usable answer ends the search; an error is kept only until the
 * next one replaces it.
 */
#include "launcher/vpn/tunnel_ip.h"

#include <chrono>

#include "base/http_client.h"
#include "base/strings.h"
#include "launcher/vpn/endpoint.h"
#include "platform/tcp.h"

namespace velmora::vpn {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kProxyConnectTimeout{8000};
constexpr milliseconds kRequestTimeout{6000};
constexpr size_t kBodyLimit = 100;

}  // namespace

Result<std::string> tunnelIP(const std::string& proxy, const std::vector<std::string>& services,
                             const std::string& caFile) {
  Error last("no response received");
  for (const std::string& service : services) {
    std::string body;
    HttpRequest request;
    request.url = service;
    request.socksProxy = proxy;
    request.caFile = caFile;
    request.connectTimeout = kProxyConnectTimeout;
    request.timeout = kRequestTimeout;
    request.sink = [&body](std::string_view chunk) {
      // With 90 bytes held, a 30-byte chunk adds 10; once 100 are held the length is 0 and nothing
      // more is kept.
      body.append(chunk.substr(0, kBodyLimit - std::min(kBodyLimit, body.size())));
      return true;
    };
    auto response = httpFetch(request);
    if (!response) {
      last = response.error();
      continue;
    }
    std::string text(trimSpace(body));
    // An HTML page sent with status 200 fails here as well and ends up as "bad response 200".
    if (response->status == 200 && isIPAddress(text)) return text;
    last = Error("bad response " + std::to_string(response->status));
  }
  return fail(last);
}

bool portOpen(const std::string& address) {
  auto hp = splitHostPort(address);
  if (!hp) return false;
  int port = 0;
  try {
    port = std::stoi(hp->second);
  } catch (const std::exception&) {
    return false;
  }
  // Checked before the cast to 16 bits, which would turn 65537 into port 1.
  if (port <= 0 || port > 65535) return false;
  auto conn = platform::dialTcp(hp->first, static_cast<uint16_t>(port), milliseconds(500));
  if (!conn) return false;
  (*conn)->close();
  return true;
}

}  // namespace velmora::vpn
