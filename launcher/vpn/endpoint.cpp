#include "launcher/vpn/endpoint.h"

#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "base/url.h"

namespace velmora::vpn {
namespace {

bool isIPv4(std::string_view s) {
  std::vector<std::string_view> parts = split(s, '.');
  if (parts.size() != 4) return false;
  for (std::string_view p : parts) {
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
    if (!std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (std::stoi(std::string(p)) > 255) return false;
  }
  return true;
}

bool isIPv6(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return false;
  bool charsOk = std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
  });
  // The URL parser checks the groups the way the resolver does.
  return charsOk && parseUrl("http://[" + std::string(s) + "]/").has_value();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> splitHostPort(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos || host.find(']') != std::string_view::npos) {
    return std::nullopt;
  }
  if (host.find('[') != std::string_view::npos || port.find_first_of("[]") != std::string_view::npos)
    return std::nullopt;
  return std::make_pair(std::string(host), std::string(port));
}

std::string endpointHost(std::string_view configText) {
  for (std::string_view line : split(configText, '\n')) {
    std::string_view l = trimSpace(line);
    size_t eq = l.find('=');
    if (eq == std::string_view::npos || !equalFoldAscii(trimSpace(l.substr(0, eq)), "Endpoint")) continue;
    std::string_view value = trimSpace(l.substr(eq + 1));
    if (auto hp = splitHostPort(value)) return hp->first;
    return std::string(value);
  }
  return "";
}

bool isIPAddress(std::string_view text) { return isIPv4(text) || isIPv6(text); }

}  // namespace velmora::vpn
