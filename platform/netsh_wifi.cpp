/*
 * Both SSID readers pass netsh output through one matcher and differ in their pattern and in
 * whether they stop at the first hit.
 */
#include "platform/netsh_wifi.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace velmora::platform::netsh {
namespace {

std::vector<std::string> matches(std::string_view output, const RE2& pattern, bool firstOnly) {
  std::vector<std::string> out;
  re2::StringPiece input(output.data(), output.size());
  std::string name;
  while (RE2::FindAndConsume(&input, pattern, &name)) {
    std::string trimmed(trimSpace(name));
    // With firstOnly an empty name is kept, so the first match ends the search even when a later
    // interface has a name.
    if (!trimmed.empty() || firstOnly) out.push_back(std::move(trimmed));
    if (firstOnly) break;
  }
  return out;
}

}  // namespace

std::string currentSsid(std::string_view output) {
  // SSID must come directly after the leading blanks, which rules out "BSSID".
  static const RE2 pattern(R"((?m)^\s+SSID\s+:\s?(.*?)\r?$)");
  auto found = matches(output, pattern, true);
  return found.empty() ? std::string() : found.front();
}

std::vector<std::string> visibleSsids(std::string_view output) {
  static const RE2 pattern(R"((?m)^SSID \d+\s*:\s?(.*?)\r?$)");
  return matches(output, pattern, false);
}

std::vector<std::string> connectArgs(const std::string& ssid) {
  return {"wlan", "connect", "name=" + ssid, "ssid=" + ssid};
}

}  // namespace velmora::platform::netsh
