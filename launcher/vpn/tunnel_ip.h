#pragma once
// Proving the tunnel: the public address as IP-echo services see it through the SOCKS5
// proxy, and whether the proxy port answers at all.

#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::vpn {

// Tries each service in order through the proxy (host names resolved by the proxy); the
// first status 200 whose trimmed body (first 100 bytes) is an IP address wins. Otherwise
// the last error: the transport's, "bad response <status>", or "no response received".
Result<std::string> tunnelIP(const std::string& proxy, const std::vector<std::string>& services,
                             const std::string& caFile = {});

// A TCP connection to "host:port" succeeds within 500 ms.
bool portOpen(const std::string& address);

}  // namespace velmora::vpn
