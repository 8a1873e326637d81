#include "platform/dialogs.h"

#include "base/format.h"
#include "base/log.h"
#include "platform/win32/not_yet.h"

namespace velmora::platform {
namespace {

// Message boxes come with the windowed part of this layer; until then the headless answer
// (0: neither Yes nor OK) and a log line, as without a display elsewhere.
class LoggedDialogs final : public Dialogs {
 public:
  int messageBox(const std::string& text, const std::string& title, unsigned) override {
    logf("message box not shown ({}): {}: {}", notYet("message boxes").message(), quote(title), quote(text));
    return 0;
  }
};

}  // namespace

std::unique_ptr<Dialogs> makeDialogs() { return std::make_unique<LoggedDialogs>(); }

}  // namespace velmora::platform
