#pragma once
// The parts of the nmcli Wi-Fi access that read its terse output, for tests.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::nmcli {

// One line of "nmcli -t" output split at unescaped ":" ("\:" and "\\" unescaped).
std::vector<std::string> splitTerse(std::string_view line);
// The SSID of the line marked active in "ACTIVE,SSID" output; "" when none.
std::string activeSsid(std::string_view output);
// The names of "SSID" output, empty ones dropped, each once, in order.
std::vector<std::string> ssids(std::string_view output);

}  // namespace velmora::platform::nmcli
