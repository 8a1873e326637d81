#include "launcher/radar/classic_loop.h"

namespace velmora::radar {
namespace {

int64_t unixMs(Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
}

}  // namespace

void classicStep(bt::BtShared& bt, Clock& clock, std::chrono::seconds gap) {
  platform::BtBackend& radio = bt.backend();
  if (!radio.available()) return;
  if (unixMs(clock) - bt.lastInquiryMs.load() < std::chrono::milliseconds(gap).count()) return;
  auto found = radio.inquiry(kInquirySeconds);
  if (!found) {
    bt.lastInquiryMs.store(unixMs(clock));
    return;
  }
  bt.btInquiryDone(*found, unixMs(clock));
}

void classicLoop(bt::BtShared& bt, Clock& clock, std::chrono::seconds gap, std::stop_token stop) {
  while (clock.sleepFor(kClassicTick, stop)) classicStep(bt, clock, gap);
}

}  // namespace velmora::radar
