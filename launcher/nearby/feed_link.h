#pragma once
// One live feed link: its stream, counters, receive window, lx1 state and send queue.
//
// Locks: the reader never waits for wmu. qmu guards the lx1 phase and the queue and is never
// held across I/O; wmu is held across seal and write of one message, so sealed counters go
// out in order. The send half of the lx1 state (seal) is used under wmu once the phase is
// ready; the receive half (accept, open) belongs to the reader, and accept runs while the
// phase is still waiting, when nobody seals.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "launcher/lx/lx_state.h"
#include "launcher/nearby/frames.h"
#include "platform/bluetooth.h"

namespace velmora::nearby {

// Sending: at most this many frames in any window of this length, below the peer's receive
// limit of 400 frames in 2 s with 100 ms for jitter on the way; a page sending 190
// messages a second is not held back.
inline constexpr size_t kPaceFrames = 400;
inline constexpr std::chrono::milliseconds kPaceWindow{2100};
// What a link queues before its handshake completes.
inline constexpr size_t kMaxQueueBytes = 32u << 20;
inline constexpr std::chrono::seconds kStreamWriteTimeout{20};
// A link whose peer has not spoken within this time is closed.
inline constexpr std::chrono::seconds kSilentLinkLimit{30};
// Per link and direction, log lines per minute before they are summed up.
inline constexpr int kLogLinesPerMinute = 20;

// A budget of log lines per minute.
class LineBudget {
 public:
  // True when the line may be logged; suppressed counts what was not, since the last report.
  bool take(Clock::Time now, int& suppressedBefore);

 private:
  Clock::Time start_{};
  int used_ = 0;
  int suppressed_ = 0;
};

struct FeedLink {
  enum class Phase { kPlain, kWaiting, kReady, kLegacy };

  FeedLink(std::shared_ptr<platform::Stream> stream, std::string key, bool out, Clock& clock);

  const std::shared_ptr<platform::Stream> c;
  const std::string key;
  const std::string addr;  // the key without "bt:", upper-cased
  const bool bt = true;
  const bool out;
  Clock::Time since;
  int64_t sinceMs = 0;

  std::atomic<int64_t> rxM{0}, lastRx{0}, rxB{0}, txM{0}, txB{0};
  // The peer said anything at all; the link proved itself (lx1 completed or a message arrived).
  std::atomic<bool> heard{false}, proven{false};

  // Reader only.
  int64_t rateStart = 0;
  int64_t rateN = 0;
  LineBudget rxLog;
  std::string rxOpened;  // open's reused buffer

  // Empty only when key generation failed: the link then runs plain.
  std::optional<lx::LxState> lx;

  Mutex qmu;
  Phase phase GUARDED_BY(qmu) = Phase::kPlain;
  std::deque<std::string> queue GUARDED_BY(qmu);
  size_t queuedBytes GUARDED_BY(qmu) = 0;
  bool flushing GUARDED_BY(qmu) = false;
  std::string closeReason GUARDED_BY(qmu);  // why this side closed it, when it did

  Mutex wmu;
  uint32_t msg GUARDED_BY(wmu) = 0;
  std::deque<Clock::Time> sent GUARDED_BY(wmu);  // times of the last frames, for pacing
  BtFrames frames GUARDED_BY(wmu);               // reused from message to message
  LineBudget txLog GUARDED_BY(qmu);

  // Closes the stream and notes why (the first reason wins).
  void closeWith(const std::string& reason);
  Phase currentPhase();
};

// Whether an older link in the other direction survives a new one started at newSince.
bool keepOld(const FeedLink& old, Clock::Time newSince, int64_t newSinceMs);

}  // namespace velmora::nearby
