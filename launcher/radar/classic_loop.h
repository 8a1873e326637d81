#pragma once
// The radar's own classic inquiries: a look every 15 s, an inquiry only when nobody (the
// mesh's auto-connect included) inquired within the gap.

#include <chrono>
#include <stop_token>

#include "base/clock.h"
#include "launcher/bt/bt_shared.h"

namespace velmora::radar {

inline constexpr std::chrono::seconds kClassicTick{15};
inline constexpr std::chrono::seconds kClassicGap{75};
inline constexpr int kInquirySeconds = 8;

// One look: inquires when the radio is there and the gap has passed. A failed inquiry
// counts as one, so the next try waits the whole gap.
void classicStep(bt::BtShared& bt, Clock& clock, std::chrono::seconds gap);
// classicStep every kClassicTick until stop.
void classicLoop(bt::BtShared& bt, Clock& clock, std::chrono::seconds gap, std::stop_token stop);

}  // namespace velmora::radar
