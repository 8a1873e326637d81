#pragma once
// The fan-out of mesh events to the page: one subscriber at a time (a stream or a poll
// session); the newest wins and the one it replaced learns it was "taken". Each subscriber
// has a channel of at most 512 events and a byte cap, so a page that stops reading costs a
// bounded amount of memory. Thread-safe.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace velmora::nearby {

inline constexpr size_t kChannelEvents = 512;
inline constexpr size_t kChannelBytes = 64u << 20;
// Small lines are packed into blocks of this size; a larger line has a block of its own.
inline constexpr size_t kLineBlock = 256u << 10;
// Emptied blocks a channel keeps for new lines, in bytes of capacity.
inline constexpr size_t kKeptBlocks = 4u << 20;

// Appends one event line (the JSON text and a line feed) to the end of out.
using LineWriter = std::function<void(std::string& out)>;
// Whole lines, in order, in a few buffers.
using LineBlocks = std::vector<std::string>;

// Appends the line of a frame event, {"type":..,"key":..,"data":..} (no "key" when key is
// empty), exactly as encodeJson writes it, but with the bulk of plain text copied as it
// stands.
void appendFrameEventLine(std::string& out, std::string_view type, std::string_view key,
                          std::string_view data);

// The producer writes each line straight into the channel's blocks, and the reader takes
// whole blocks and hands them back once written: a busy stream allocates nothing per line
// and copies each line once on its way to the socket.
class EventChannel {
 public:
  enum class Got { kEvent, kTaken, kTimeout, kStopped };

  // Waits up to wait for room, then lets write append the line (about size bytes) to the
  // channel's last block under its lock, or, for a line over kLineBlock, to a block of its
  // own outside it; false when the event was dropped.
  bool push(size_t size, const LineWriter& write, std::chrono::milliseconds wait);
  // Moves the queued lines, in order, to the end of out while what was taken stays under
  // budget bytes (at least one line); waits up to wait for the first, and ends early when
  // another subscriber took over or one of the stop tokens is raised.
  Got next(LineBlocks& out, size_t budget, std::chrono::milliseconds wait,
           const std::vector<std::stop_token>& stops);
  // The same without waiting: what was taken, in bytes.
  size_t take(LineBlocks& out, size_t budget);
  // Gives written blocks back for new lines; blocks ends empty.
  void recycle(LineBlocks& blocks);
  void markTaken();
  bool taken();

 private:
  size_t takeLocked(LineBlocks& out, size_t budget) REQUIRES(mu_);
  std::string freshBlock(size_t size) REQUIRES(mu_);
  void keep(std::string&& block) REQUIRES(mu_);
  Mutex mu_;
  std::condition_variable_any cv_;
  // The queued lines: blocks_ from head_ bytes into the first one on, bytes_ in all; their
  // lengths, oldest first, a ring from first_ of count_ entries.
  std::deque<std::string> blocks_ GUARDED_BY(mu_);
  size_t head_ GUARDED_BY(mu_) = 0;
  size_t bytes_ GUARDED_BY(mu_) = 0;
  std::array<size_t, kChannelEvents> lengths_ GUARDED_BY(mu_){};
  size_t first_ GUARDED_BY(mu_) = 0;
  size_t count_ GUARDED_BY(mu_) = 0;
  LineBlocks spare_ GUARDED_BY(mu_);
  size_t spareBytes_ GUARDED_BY(mu_) = 0;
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
  // Has write append the line (about size bytes) to every subscriber's channel; frame
  // events wait up to frameWait for room.
  void emit(size_t size, const LineWriter& write, bool frame, std::chrono::milliseconds frameWait);
  bool hasSubscriber();

 private:
  using Subscribers = std::vector<std::shared_ptr<EventChannel>>;
  Mutex mu_;
  // Replaced, never changed in place: an emit takes the list with one reference.
  std::shared_ptr<const Subscribers> subs_ GUARDED_BY(mu_) = std::make_shared<const Subscribers>();
};

}  // namespace velmora::nearby
