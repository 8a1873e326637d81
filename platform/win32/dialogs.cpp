#include "platform/dialogs.h"

#include "base/format.h"
#include "base/log.h"
#include "platform/win32/win_api.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

// MessageBoxW with the caller's MB_ flags. Without a desktop to show it on the call
// returns 0 at once; that is logged, and 0 is neither Yes nor OK to the caller.
class WinDialogs final : public Dialogs {
 public:
  int messageBox(const std::string& text, const std::string& title, unsigned flags) override {
    int answer = ::MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), flags);
    if (answer == 0) {
      logf("message box not shown ({}): {}: {}", lastWinError("MessageBox").message(), quote(title),
           quote(text));
    }
    return answer;
  }
};

}  // namespace

std::unique_ptr<Dialogs> makeDialogs() { return std::make_unique<WinDialogs>(); }

}  // namespace velmora::platform
