/*
 * Reads and joins Wi-Fi networks by running nmcli. The queries pass its terse output to the
 * parsers in the nmcli namespace, which work on plain text and need no tool. Joining goes by the
 * exit status instead.
 */
#include "platform/posix/wifi_nmcli.h"

#include <algorithm>

#include "base/strings.h"
#include "platform/process.h"
#include "platform/wifi.h"

namespace velmora::platform {
namespace nmcli {

std::vector<std::string> splitTerse(std::string_view line) {
  // Starts with one empty field, so even an empty line yields a field and ssids can take [0]
  // unchecked.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // A backslash makes the next character literal: "a\:b:c" gives "a:b" and "c". One at the very
    // end of the line has nothing to escape and is kept.
    if (c == '\\' && i + 1 < line.size()) {
      fields.back().push_back(line[++i]);
    } else if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::string activeSsid(std::string_view output) {
  for (std::string_view line : split(output, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto f = splitTerse(line);
    // The first line marked "yes" wins; the size check passes over lines without a second field,
    // such as the empty one after the last newline.
    if (f.size() >= 2 && f[0] == "yes") return std::string(trimSpace(f[1]));
  }
  return {};
}

std::vector<std::string> ssids(std::string_view output) {
  std::vector<std::string> out;
  for (std::string_view line : split(output, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string name(trimSpace(splitTerse(line)[0]));
    // A linear search instead of a set keeps the order in which nmcli listed the names.
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace nmcli

namespace {

// nmcli asks NetworkManager over D-Bus; a daemon that hangs must not stall the watcher.
constexpr std::chrono::seconds kNmcliLimit{15};

class NmcliWifi final : public Wifi {
 public:
  explicit NmcliWifi(Processes& processes) : processes_(processes) {}

  std::string current() override {
    // The exit code is dropped: a missing or hung nmcli gives empty output, which reads as no
    // active network.
    return nmcli::activeSsid(
        run({"-t", "-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no"}).second);
  }

  std::vector<std::string> visible() override {
    return nmcli::ssids(run({"-t", "-f", "SSID", "device", "wifi", "list", "--rescan", "no"}).second);
  }

  Status connect(const std::string& ssid) override {
    // A refused name returns here, before nmcli is started.
    if (auto ok = checkSsid(ssid); !ok) return ok;
    // Like netsh's name=: only a profile the user already has; "device wifi connect" would
    // create one for any open network that calls itself by this name.
    return toolStatus("nmcli", run({"connection", "up", "id", ssid}));
  }

 private:
  std::pair<int, std::string> run(std::vector<std::string> args) {
    return runTool(processes_, "nmcli", std::move(args), kNmcliLimit);
  }

  // Held by reference, so the Processes passed to makeWifi must outlive the Wifi it returns.
  Processes& processes_;
};

}  // namespace

std::unique_ptr<Wifi> makeWifi(Processes& processes) { return std::make_unique<NmcliWifi>(processes); }

}  // namespace velmora::platform
