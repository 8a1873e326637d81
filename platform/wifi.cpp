/*
 * Vets a network name before it is used and turns a tool's exit code and output into a Status.
 */
#include "platform/wifi.h"

#include "base/strings.h"

namespace velmora::platform {

Status checkSsid(std::string_view ssid) {
  if (ssid.find_first_of("\"\r\n") != std::string_view::npos) return fail("bad ssid", ErrorKind::kInvalid);
  return {};
}

Status toolStatus(std::string_view tool, const std::pair<int, std::string>& run) {
  if (run.first == 0) return {};
  // Output of whitespace alone counts as none: for "nmcli", {10, "\n"} gives "nmcli: exit status
  // 10".
  std::string text(trimSpace(run.second));
  return fail(std::string(tool) + ": " + (text.empty() ? "exit status " + std::to_string(run.first) : text));
}

}  // namespace velmora::platform
