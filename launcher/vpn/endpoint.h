#pragma once
// Pure rules over addresses and the tunnel configuration text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::vpn {

// "host:port" or "[v6]:port" split as Go's net.SplitHostPort does; nullopt when the text
// has no port or more colons than a bracketless host allows.
std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view address);

// The host of the first "Endpoint = host:port" line (key without regard to case), brackets
// removed; the whole (trimmed) value when it does not split; "" when there is no such line.
std::string endpointHost(std::string_view configText);

// A literal IPv4 (four decimal parts) or IPv6 address.
bool isIPAddress(std::string_view text);

}  // namespace velmora::vpn
