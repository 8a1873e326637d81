#include "base/strings.h"
#include "platform/process.h"

namespace velmora::platform {

Result<std::vector<ProcessInfo>> Processes::listNamed(const std::vector<std::string>& names) {
  auto all = list();
  if (!all) return all;
  std::vector<ProcessInfo> out;
  for (ProcessInfo& p : *all) {
    for (const std::string& n : names) {
      if (equalFoldAscii(p.exeName, n)) {
        out.push_back(std::move(p));
        break;
      }
    }
  }
  return out;
}

}  // namespace velmora::platform
