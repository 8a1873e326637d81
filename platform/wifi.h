#pragma once
// Wi-Fi access for the network watcher: the current network, the visible ones, and joining a
// known network by name. Windows runs netsh, POSIX runs nmcli; sim/ has a scripted double.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

class Processes;

class Wifi {
 public:
  virtual ~Wifi() = default;
  // The connected network's name; "" when there is none, no adapter or the tool failed.
  virtual std::string current() = 0;
  // The names in range, in the order the system lists them, without empty names.
  virtual std::vector<std::string> visible() = 0;
  // Joins a network the system knows by name. Names that checkSsid refuses never reach
  // the tool.
  virtual Status connect(const std::string& ssid) = 0;
};

// "bad ssid" for a name with a double quote, a carriage return or a line feed: such a name
// could break out of the tool's command line on Windows.
Status checkSsid(std::string_view ssid);

// A joining tool's run (exit code, output) as a Status: fine on exit 0, else
// "<tool>: <its output>" or "<tool>: exit status <n>" when it printed nothing.
Status toolStatus(std::string_view tool, const std::pair<int, std::string>& run);

std::unique_ptr<Wifi> makeWifi(Processes& processes);

}  // namespace velmora::platform
