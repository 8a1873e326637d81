#include <cstdlib>

#include "base/format.h"
#include "base/log.h"
#include "platform/dialogs.h"
#include "platform/posix/which.h"
#include "platform/process.h"

namespace velmora::platform {
namespace {

// A message box waits for its user, but not past a day: a box nobody can see (a display
// gone) would otherwise hold its task until the process ends.
constexpr std::chrono::hours kAnswerLimit{24};

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

class ZenityDialogs final : public Dialogs {
 public:
  int messageBox(const std::string& text, const std::string& title, unsigned flags) override {
    auto zenity = haveDisplay() ? which("zenity") : std::nullopt;
    if (!zenity) {
      logf("message box not shown (no display): {}: {}", quote(title), quote(text));
      return 0;
    }
    bool yesNo = (flags & 0xF) == kMbYesNo;
    const char* kind = yesNo ? "--question" : (flags & kMbIconError) ? "--error" : "--info";
    SpawnOptions o;
    o.program = *zenity;
    o.args = {kind, "--title=" + title, "--text=" + text, "--no-markup"};
    auto run = runAndCapture(*processes_, o, kAnswerLimit);
    if (!run) {
      logf("message box not shown: {}", run.error().message());
      return 0;
    }
    if (yesNo) return run->first == 0 ? kIdYes : run->first == 1 ? kIdNo : 0;
    return run->first == 0 ? kIdOk : 0;
  }

 private:
  std::unique_ptr<Processes> processes_ = makeProcesses();
};

}  // namespace

std::unique_ptr<Dialogs> makeDialogs() { return std::make_unique<ZenityDialogs>(); }

}  // namespace velmora::platform
