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
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace velmora::nearby {

inline constexpr size_t kChannelEvents = 512;
inline constexpr size_t kChannelBytes = 64u << 20;

// One event line: the JSON text and a line feed.
using EventLine = std::shared_ptr<const std::string>;

// The line of a frame event, {"type":..,"key":..,"data":..} (no "key" when key is empty),
// exactly as encodeJson writes it, but with the bulk of plain text copied as it stands.
std::string frameEventLine(std::string_view type, std::string_view key, std::string_view data);

class EventChannel {
 public:
  enum class Got { kEvent, kTaken, kTimeout, kStopped };

  // Waits up to wait for room; false when the event was dropped.
  bool push(const EventLine& line, std::chrono::milliseconds wait);
  // The queued events, in order, while what was taken stays under budget bytes (at least
  // one); waits up to wait for the first, and ends early when another subscriber took over
  // or one of the stop tokens is raised.
  Got next(std::vector<EventLine>& out, size_t budget, std::chrono::milliseconds wait,
           const std::vector<std::stop_token>& stops);
  // The same without waiting: what was taken, in bytes.
  size_t take(std::vector<EventLine>& out, size_t budget);
  void markTaken();
  bool taken();

 private:
  size_t takeLocked(std::vector<EventLine>& out, size_t budget) REQUIRES(mu_);
  Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<EventLine> lines_ GUARDED_BY(mu_);
  size_t bytes_ GUARDED_BY(mu_) = 0;
  bool taken_ GUARDED_BY(mu_) = false;
  // Who waits now: a push wakes only a waiting reader and a take only a waiting writer,
  // so a busy stream costs no wake-up per line.
  int readers_ GUARDED_BY(mu_) = 0;
  int writers_ GUARDED_BY(mu_) = 0;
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
  using Subscribers = std::vector<std::shared_ptr<EventChannel>>;
  Mutex mu_;
  // Replaced, never changed in place: an emit takes the list with one reference.
  std::shared_ptr<const Subscribers> subs_ GUARDED_BY(mu_) = std::make_shared<const Subscribers>();
};

}  // namespace velmora::nearby
