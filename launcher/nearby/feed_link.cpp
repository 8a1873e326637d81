/*
 * Limits a link's log lines, records why it closed, and decides from its age and last received
 * message whether it outlives a newer link.
 */
#include "launcher/nearby/feed_link.h"

#include "base/strings.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

std::string addressOf(std::string_view key) {
  std::string a(key.starts_with("bt:") ? key.substr(3) : key);
  for (char& ch : a) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return a;
}

}  // namespace

bool LineBudget::take(Clock::Time now, int& suppressedBefore) {
  suppressedBefore = 0;
  // A minute runs from its first line: with 20 taken and 2 refused by 30 s, the call at 61 s
  // reports 2.
  if (used_ == 0 || now - start_ >= 1min) {
    suppressedBefore = suppressed_;
    suppressed_ = 0;
    start_ = now;
    used_ = 0;
  }
  if (used_ >= kLogLinesPerMinute) {
    suppressed_++;
    return false;
  }
  used_++;
  return true;
}

FeedLink::FeedLink(std::shared_ptr<platform::Stream> stream, std::string k, bool o, Clock& clock)
    : c(std::move(stream)), key(std::move(k)), addr(addressOf(key)), out(o) {
  since = clock.now();
  sinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
}

void FeedLink::closeWith(const std::string& reason) {
  {
    // The reason is stored before the close, so code woken by the close can already read it.
    MutexLock lock(qmu);
    if (closeReason.empty()) closeReason = reason;
  }
  c->close();
}

FeedLink::Phase FeedLink::currentPhase() {
  MutexLock lock(qmu);
  return phase;
}

bool keepOld(const FeedLink& old, Clock::Time newSince, int64_t newSinceMs) {
  if (newSince - old.since < 20s) return true;
  int64_t last = old.lastRx.load();
  // Zero means no message was ever received, so from 20 s on such a link gives way.
  if (last == 0) return false;
  return newSinceMs - last < 45000;
}

}  // namespace velmora::nearby
