#pragma once
// The fan-out of mesh events to the page: one subscriber at a time (a stream or a poll
// session); the newest wins and the one it replaced learns it was "taken". Each subscriber
// has a channel of at most 512 events and a byte cap, so a page that stops reading costs a
// bounded amount of memory. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace velmora::nearby {

inline constexpr size_t kChannelEvents = 512;
inline constexpr size_t kChannelBytes = 64u << 20;

// One event line: the JSON text and a line feed.
using EventLine = std::shared_ptr<const std::string>;

class EventChannel {
 public:
  enum class Got { kEvent, kTaken, kTimeout, kStopped };

  // Waits up to wait for room; false when the event was dropped.
  bool push(const EventLine& line, std::chrono::milliseconds wait);
  // The next event; waits up to wait, and ends early when another subscriber took over or
  // one of the stop tokens is raised.
  Got next(std::string& out, std::chrono::milliseconds wait, const std::vector<std::stop_token>& stops);
  // An event already queued, without waiting.
  bool tryNext(std::string& out);
  void markTaken();
  bool taken();

 private:
  Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<EventLine> lines_ GUARDED_BY(mu_);
  size_t bytes_ GUARDED_BY(mu_) = 0;
  bool taken_ GUARDED_BY(mu_) = false;
};

class EventHub {
 public:
  // A new subscriber; every earlier one is marked taken and removed.
  std::shared_ptr<EventChannel> subscribe();
  void unsubscribe(const std::shared_ptr<EventChannel>& ch);
  // Hands the line to every subscriber; frame events wait up to frameWait for room.
  void emit(const EventLine& line, bool frame, std::chrono::milliseconds frameWait);
  bool hasSubscriber();

 private:
  Mutex mu_;
  std::vector<std::shared_ptr<EventChannel>> subs_ GUARDED_BY(mu_);
};

}  // namespace velmora::nearby
