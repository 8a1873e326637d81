#include "platform/le_scanner.h"

namespace velmora::platform {
namespace {

// Until the BlueZ scanner lands the radio offers no LE scanning here.
class NoLeScanner final : public LeScanner {
 public:
  Status start(LeAdvertHandler, std::function<void()>) override {
    return fail("bluetooth LE scanning unavailable");
  }
  void stop() override {}
};

}  // namespace

std::unique_ptr<LeScanner> makeSystemLeScanner() { return std::make_unique<NoLeScanner>(); }

}  // namespace velmora::platform
