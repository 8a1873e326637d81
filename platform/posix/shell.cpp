#include "platform/shell.h"

#include "base/log.h"
#include "platform/process.h"
#include "platform/posix/which.h"

namespace velmora::platform {
namespace {

// xdg-open hands the target to the desktop's handler and returns; it runs detached so a
// slow handler never holds up the caller.
class XdgShell final : public Shell {
 public:
  Status openFolder(const std::string& folder) override { return open(folder); }

  Status open(const std::string& target) override {
    auto opener = which("xdg-open");
    if (!opener) return fail("xdg-open not found", ErrorKind::kNotFound);
    SpawnOptions o;
    o.program = *opener;
    o.args = {target};
    o.detached = true;
    o.discardOutput = true;
    auto child = processes_->spawn(o);
    if (!child) return fail(child.error());
    return {};
  }

 private:
  std::unique_ptr<Processes> processes_ = makeProcesses();
};

}  // namespace

std::unique_ptr<Shell> makeShell() { return std::make_unique<XdgShell>(); }

}  // namespace velmora::platform
