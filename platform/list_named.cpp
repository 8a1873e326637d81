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

namespace {

class PlainWatch final : public NamedWatch {
 public:
  PlainWatch(Processes& processes, std::vector<std::string> names)
      : processes_(processes), names_(std::move(names)) {}
  Result<std::vector<ProcessInfo>> list() override { return processes_.listNamed(names_); }
  Result<std::vector<ProcessInfo>> recheck() override { return list(); }

 private:
  Processes& processes_;
  const std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<NamedWatch> Processes::watchNamed(std::vector<std::string> names) {
  return std::make_unique<PlainWatch>(*this, std::move(names));
}

}  // namespace velmora::platform
