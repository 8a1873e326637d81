#include "platform/le_scanner.h"
#include "platform/win32/not_yet.h"

namespace velmora::platform {
namespace {

// The WinRT advertisement watcher comes later; until then scanning fails at start, which
// the radar reports like a machine without a radio.
class NoLeScanner final : public LeScanner {
 public:
  Status start(LeAdvertHandler, std::function<void()>) override {
    return fail(notYet("bluetooth LE scanning"));
  }
  void stop() override {}
};

}  // namespace

std::unique_ptr<LeScanner> makeSystemLeScanner() { return std::make_unique<NoLeScanner>(); }

}  // namespace velmora::platform
