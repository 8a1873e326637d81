#pragma once
// The fan-out of mesh events to the page: one subscriber at a time (a stream or a poll
// session); the newest wins and the one it replaced learns it was "taken". Each subscriber
// has a channel of at most 512 events and a byte cap, so a page that stops reading costs a
// bounded amount of memory. Thread-safe.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/frozen_pages.h"

namespace velmora::nearby {

inline constexpr size_t kChannelEvents = 512;
inline constexpr size_t kChannelBytes = 64u << 20;
// Lines over this size are written with the channel's lock released.
inline constexpr size_t kLargeLine = 256u << 10;
// Lines are packed into blocks of this size, of huge pages where the system has them, once
// a stream is busy; a larger line has a block of its own.
inline constexpr size_t kPackedBlock = 8u << 20;
// A stream's first block, and the next one after a block lasted at least kBusyFill: a page
// that gets an event now and then holds little memory.
inline constexpr size_t kFirstBlock = kLargeLine;
inline constexpr std::chrono::milliseconds kBusyFill{100};

// Lines written into a block: bytes [0, size) are final, never written again, so the stream
// may lend them to the socket while later lines are appended behind them.
struct LineBlock {
  explicit LineBlock(size_t capacity) : mem(capacity) {}
  platform::FrozenBlock mem;
  size_t size = 0;
};

// Packed blocks made ahead by a task of its own, started by the first busy stream, so a
// producer starting a block does not wait for the system to find and clear its pages.
// Holds at most kReadyBlocks, and none once no block was asked for in kSupplyIdle.
// Thread-safe.
class BlockSupply {
 public:
  static constexpr size_t kReadyBlocks = 2;
  static constexpr std::chrono::seconds kSupplyIdle{10};
  // A block of kPackedBlock bytes: a ready one, or one made now when none is ready.
  std::shared_ptr<LineBlock> get();

 private:
  // Starts the task unless it runs; false when no thread can be had.
  bool startTask() REQUIRES(mu_);
  void run(std::stop_token stop);
  Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::shared_ptr<LineBlock>> ready_ GUARDED_BY(mu_);
  size_t wanted_ GUARDED_BY(mu_) = 0;  // blocks to make
  std::jthread task_ GUARDED_BY(mu_);  // last: stopped and joined before the rest goes
};

// Where one line is written: the free end of a block. A line that outgrows the room left
// moves, with what it has so far, to a fresh block of its own.
class LineOut {
 public:
  void append(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    grew(s.size());
  }
  LineOut& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  LineOut& operator+=(char c) {
    append(std::string_view(&c, 1));
    return *this;
  }
  size_t size() const { return length_; }
  // Room for n more bytes after the line, for the caller to write into and then count
  // with grew(written), written <= n.
  char* room(size_t n) {
    if (n > room_ - length_) moveOn(n);
    return line_ + length_;
  }
  void grew(size_t written) { length_ += written; }

 private:
  friend class EventChannel;
  LineOut(LineBlock* block, size_t at)
      : block_(block), line_(block->mem.data() + at), room_(block->mem.capacity() - at) {}
  // Moves the line so far to a fresh block with room for more bytes.
  void moveOn(size_t more);
  LineBlock* block_;
  char* line_;   // where the line starts in block_
  size_t room_;  // from line_ to the end of block_
  size_t length_ = 0;
  std::shared_ptr<LineBlock> own_;  // the block of the line's own, once it has one
};

// Appends one event line (the JSON text and a line feed) to out. A reference to the caller's
// callable, valid for the call it is passed to: an emit allocates nothing for it.
class LineWriter {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, LineWriter>)
      LineWriter(F&& f)  // NOLINT: converts from any callable, like std::function
      : target_(&f), call_([](const void* t, LineOut& out) {
          (*static_cast<const std::remove_reference_t<F>*>(t))(out);
        }) {}
  void operator()(LineOut& out) const { call_(target_, out); }

 private:
  const void* target_;
  void (*call_)(const void*, LineOut&);
};

// Lines taken from a channel, whole and in order: pieces of its blocks, which stay mapped
// while the batch holds them.
class LineBatch {
 public:
  std::span<const std::string_view> pieces() const { return pieces_; }
  size_t bytes() const { return bytes_; }
  bool empty() const { return pieces_.empty(); }
  // The lines as one text.
  std::string joined() const;
  void clear();

 private:
  friend class EventChannel;
  void add(const std::shared_ptr<LineBlock>& block, size_t at, size_t length);
  std::vector<std::string_view> pieces_;
  std::vector<std::shared_ptr<const LineBlock>> blocks_;
  size_t bytes_ = 0;
};

// Appends the line of a frame event, {"type":..,"key":..,"data":..} (no "key" when key is
// empty), exactly as encodeJson writes it, but with the bulk of plain text copied as it
// stands. Out is std::string or LineOut.
template <class Out>
void appendFrameEventLine(Out& out, std::string_view type, std::string_view key, std::string_view data);

// Lines a producer sends itself to a stream whose thread sleeps, at most: a larger batch
// is lent to the socket by the stream's thread.
inline constexpr size_t kOfferBytes = 32u << 10;

// The stream of a channel whose reader is asleep: a push hands it the lines it queued, so
// they leave from the producer's thread without waking the stream's. Called only while the
// stream's thread writes nothing; never waits.
class IdleSink {
 public:
  virtual ~IdleSink() = default;
  // True when all of lines went out; otherwise the reader is woken to send the rest.
  virtual bool offer(const LineBatch& lines) = 0;
};

// The producer writes each line straight into the channel's blocks and the reader takes
// pieces of them: a busy stream copies each line once on its way to the socket, and its
// blocks are lent to the socket, not copied again.
class EventChannel {
 public:
  enum class Got { kEvent, kTaken, kTimeout, kStopped };

  // Packed blocks come from supply when there is one.
  explicit EventChannel(std::shared_ptr<BlockSupply> supply = nullptr) : supply_(std::move(supply)) {}

  // Waits up to wait for room, then lets write append the line (about size bytes) to the
  // channel's last block under its lock, or, for a line over kLargeLine, to a block of its
  // own outside it; false when the event was dropped.
  bool push(size_t size, LineWriter write, std::chrono::milliseconds wait);
  // Adds the queued lines, in order, to out while what was taken stays under budget bytes
  // (at least one line); waits up to wait for the first, and ends early when another
  // subscriber took over or one of the stop tokens is raised.
  Got next(LineBatch& out, size_t budget, std::chrono::milliseconds wait,
           const std::vector<std::stop_token>& stops);
  // The same without waiting: what was taken, in bytes.
  size_t take(LineBatch& out, size_t budget);
  void markTaken();
  bool taken();
  // While a sink is set, a push that finds the reader asleep offers it up to kOfferBytes
  // of lines first. Unsetting (nullptr) waits for an offer in progress to end.
  void setSink(IdleSink* sink);

 private:
  bool room(size_t need) REQUIRES(mu_);
  std::shared_ptr<LineBlock> packedBlock(size_t size) REQUIRES(mu_);
  // Waits until ready (which runs under the lock) or the channel is taken; false when
  // taken or the wait, counted from the first one of a push, has ended.
  template <class Ready>
  bool waitUntil(std::chrono::milliseconds wait, std::optional<std::chrono::steady_clock::time_point>& until,
                 Ready ready) REQUIRES(mu_);
  void commit(LineOut& line) REQUIRES(mu_);
  // Hands the queued lines to the sink with the lock released; false when they are still
  // queued or the sink left some for the reader.
  bool offerToSink() REQUIRES(mu_);
  // Until no offer is in progress, so the reader's thread may write again.
  void waitForOffer() REQUIRES(mu_);
  void addBlock(std::shared_ptr<LineBlock> block) REQUIRES(mu_);
  size_t takeLocked(LineBatch& out, size_t budget) REQUIRES(mu_);
  const std::shared_ptr<BlockSupply> supply_;
  Mutex mu_;
  std::condition_variable_any cv_;
  // The queued lines: blocks_ from head_ bytes into the first one on, bytes_ in all; their
  // lengths, oldest first, a ring from first_ of count_ entries. The last block takes new
  // small lines while it has room, even when all of it was taken.
  std::deque<std::shared_ptr<LineBlock>> blocks_ GUARDED_BY(mu_);
  size_t head_ GUARDED_BY(mu_) = 0;
  size_t bytes_ GUARDED_BY(mu_) = 0;
  std::array<size_t, kChannelEvents> lengths_ GUARDED_BY(mu_){};
  size_t first_ GUARDED_BY(mu_) = 0;
  size_t count_ GUARDED_BY(mu_) = 0;
  bool taken_ GUARDED_BY(mu_) = false;
  // The size of the last block begun, and when.
  size_t blockSize_ GUARDED_BY(mu_) = 0;
  std::chrono::steady_clock::time_point blockBegun_ GUARDED_BY(mu_);
  // A writer is out with the lock released, appending to the last block.
  bool appending_ GUARDED_BY(mu_) = false;
  // What the other side watches while it spins instead of sleeping: whether lines are
  // queued (set by the push that ends an empty spell, not by every push, so a busy
  // producer does not fight the reader for the cache line), how many takes there were,
  // and taken_.
  std::atomic<bool> queued_{false};
  std::atomic<uint64_t> takes_{0};
  std::atomic<bool> over_{false};
  // Who sleeps now: a push wakes only a sleeping reader and a take only a sleeping writer,
  // so a busy stream costs no wake-up per line.
  int readers_ GUARDED_BY(mu_) = 0;
  int writers_ GUARDED_BY(mu_) = 0;
  IdleSink* sink_ GUARDED_BY(mu_) = nullptr;
  bool offering_ GUARDED_BY(mu_) = false;
  std::chrono::steady_clock::time_point lastOffer_ GUARDED_BY(mu_);
  // A push woke the sleeping reader: the lines are the reader's until it sleeps again.
  bool waking_ GUARDED_BY(mu_) = false;
  // The sink kept bytes the reader must send: next() returns an empty batch for that.
  bool owed_ GUARDED_BY(mu_) = false;
  int awaitingOffer_ GUARDED_BY(mu_) = 0;
};

class EventHub {
 public:
  // A new subscriber; every earlier one is marked taken and removed.
  std::shared_ptr<EventChannel> subscribe();
  void unsubscribe(const std::shared_ptr<EventChannel>& ch);
  // Has write append the line (about size bytes) to every subscriber's channel; frame
  // events wait up to frameWait for room.
  void emit(size_t size, LineWriter write, bool frame, std::chrono::milliseconds frameWait);
  bool hasSubscriber();

 private:
  using Subscribers = std::vector<std::shared_ptr<EventChannel>>;
  // Shared by the channels, which may outlive the hub.
  const std::shared_ptr<BlockSupply> supply_ = std::make_shared<BlockSupply>();
  Mutex mu_;
  // Replaced, never changed in place: an emit takes the list with one reference.
  std::shared_ptr<const Subscribers> subs_ GUARDED_BY(mu_) = std::make_shared<const Subscribers>();
};

}  // namespace velmora::nearby
