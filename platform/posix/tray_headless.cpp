#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/logging_tray.h"

namespace velmora::platform {
namespace {

int gSignalPipe[2] = {-1, -1};

// 1: quit (SIGINT, SIGTERM); 2: a click on the icon (SIGUSR1).
void onSignal(int sig) {
  int saved = errno;
  char b = sig == SIGUSR1 ? 2 : 1;
  (void)!::write(gSignalPipe[1], &b, 1);
  errno = saved;
}

// No notification area here. SIGINT and SIGTERM become the tray's quit request, so the
// launcher shuts down in order; SIGUSR1 is a click on the icon.
class HeadlessTray final : public LoggingTrayHost {
 public:
  ~HeadlessTray() override {
    if (watcher_.joinable()) {
      watcher_.request_stop();
      char b = 0;
      (void)!::write(gSignalPipe[1], &b, 1);
    }
  }

  bool createWindow(const std::string& className, const std::string& title, IconHandle icon,
                    WindowProc proc) override {
    LoggingTrayHost::createWindow(className, title, std::move(icon), std::move(proc));
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);
    watcher_ = std::jthread([this](std::stop_token stop) {
      char b;
      while (!stop.stop_requested()) {
        ssize_t n = ::read(gSignalPipe[0], &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || stop.stop_requested()) return;
        if (b == 1) postMessage(kTrayQuitMessage);
        if (b == 2) postMessage(kTrayCallbackMessage, 0, kWmLButtonUp);
      }
    });
    return true;
  }

 private:
  std::jthread watcher_;
};

}  // namespace

std::unique_ptr<TrayHost> makeTrayHost() { return std::make_unique<HeadlessTray>(); }

}  // namespace velmora::platform
