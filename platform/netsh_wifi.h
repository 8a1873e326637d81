#pragma once
// The parts of the netsh Wi-Fi access that read its output and build its command lines:
// pure, so every platform tests them.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::netsh {

// The connected network from "netsh wlan show interfaces": the first "    SSID : name"
// line, trimmed; "" when none.
std::string currentSsid(std::string_view output);
// The names from "netsh wlan show networks" ("SSID 1 : name" lines), trimmed, empty names
// dropped, in output order.
std::vector<std::string> visibleSsids(std::string_view output);
// The arguments that join the known network ssid (already checked by checkSsid).
std::vector<std::string> connectArgs(const std::string& ssid);

}  // namespace velmora::platform::netsh
