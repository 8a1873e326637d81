#include <atomic>

#include "platform/logging_tray.h"
#include "platform/win32/win_api.h"

namespace velmora::platform {
namespace {

// The notification area comes with the windowed tray; until then the state is kept and
// logged, and the console's Ctrl+C, Ctrl+Break and close become the quit request.
class ConsoleTray;
std::atomic<ConsoleTray*> gTray{nullptr};

class ConsoleTray final : public LoggingTrayHost {
 public:
  ~ConsoleTray() override {
    ConsoleTray* self = this;
    if (gTray.compare_exchange_strong(self, nullptr)) ::SetConsoleCtrlHandler(onControl, FALSE);
  }

  bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                    WindowProc proc) override {
    LoggingTrayHost::createWindow(className, title, std::move(icon), std::move(proc));
    ConsoleTray* none = nullptr;
    if (gTray.compare_exchange_strong(none, this)) ::SetConsoleCtrlHandler(onControl, TRUE);
    return true;
  }

 private:
  static BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    ConsoleTray* tray = gTray.load();
    if (tray == nullptr) return FALSE;
    tray->postMessage(kTrayQuitMessage);
    return TRUE;
  }
};

}  // namespace

std::unique_ptr<TrayHost> makeTrayHost() { return std::make_unique<ConsoleTray>(); }

}  // namespace velmora::platform
