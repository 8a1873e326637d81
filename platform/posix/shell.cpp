#include "platform/shell.h"

#include "base/log.h"
#include "base/tasks.h"
#include "platform/posix/which.h"
#include "platform/process.h"

namespace velmora::platform {
namespace {

// xdg-open hands the target to the desktop's handler and returns; it runs in a session of
// its own so a slow handler never holds up the caller, and a task reaps it.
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
    std::shared_ptr<Child> started = std::move(*child);
    reapers_.spawn([started] { started->wait(); });
    return {};
  }

 private:
  std::unique_ptr<Processes> processes_ = makeProcesses();
  TaskGroup reapers_;
};

}  // namespace

std::unique_ptr<Shell> makeShell() { return std::make_unique<XdgShell>(); }

}  // namespace velmora::platform
