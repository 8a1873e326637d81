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
// Lines are packed into blocks of this size, of huge pages where the system has them, once
// a stream is busy; a larger line has a block of its own.
inline constexpr size_t kPackedBlock = 8u << 20;
// A stream's first block, and the next one after a block lasted at least kBusyFill: a page
// that gets an event now and then holds little memory.
inline constexpr size_t kFirstBlock = 256u << 10;
inline constexpr std::chrono::milliseconds kBusyFill{100};

// Lines written into a block: the bytes the channel published are final, never written
// again, so the stream may lend them to the socket while later lines are appended behind
// them. The channel's blocks form a chain: once a block has a successor, its size and next
// are set for good and sealed tells the reader so.
// Aligned so that the producer's look at the block shares no cache line with the count of
// references, which the reader changes on every take.
struct alignas(64) LineBlock {
  explicit LineBlock(size_t capacity) : mem(capacity) {}
  platform::FrozenBlock mem;
  size_t size = 0;  // written by the producer before sealed, read by the reader after it
  std::shared_ptr<LineBlock> next;
  std::atomic<bool> sealed{false};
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
//
// Producers (several: each link's reader, the state and chat events) take turns on their
// own lock, which the reader never takes; a push appends to the last block and publishes
// the line's end with one store, and the reader takes whole published lines without any
// lock of theirs. Each side sleeps only after announcing it on the wake lock, and the other
// side, finding it announced after its own store, wakes it: a busy stream costs no lock
// the two sides share and no wake-up per line.
class EventChannel {
 public:
  enum class Got { kEvent, kTaken, kTimeout, kStopped };

  // Packed blocks come from supply when there is one.
  explicit EventChannel(std::shared_ptr<BlockSupply> supply = nullptr);

  // Waits up to wait for room, then lets write append the line (about size bytes) to the
  // channel's last block; false when the event was dropped.
  bool push(size_t size, LineWriter write, std::chrono::milliseconds wait);
  // Adds the queued lines, in order, to out while what was taken stays under budget bytes
  // (at least one line); waits up to wait for the first, and ends early when another
  // subscriber took over, one of the stop tokens is raised or the channel was closed.
  Got next(LineBatch& out, size_t budget, std::chrono::milliseconds wait,
           const std::vector<std::stop_token>& stops);
  // The same without waiting: what was taken, in bytes.
  size_t take(LineBatch& out, size_t budget);
  // Another subscriber took over: the reader learns it, pushes are refused, and the queued
  // lines go. Safe from within a push's write.
  void markTaken();
  bool taken() const { return takenOver_.load(); }
  // No one reads the channel any more: it refuses pushes and lets its blocks go, even while
  // something (an emit's copy of the subscriber list) still holds the channel itself.
  void close();
  // While a sink is set, a push that finds the reader asleep offers it up to kOfferBytes
  // of lines first. Unsetting (nullptr) waits for an offer in progress to end.
  void setSink(IdleSink* sink);

 private:
  // Producers' side, under pmu_.
  bool room(size_t need) REQUIRES(pmu_);
  std::shared_ptr<LineBlock> packedBlock(size_t size) REQUIRES(pmu_);
  void addBlock(std::shared_ptr<LineBlock> block) REQUIRES(pmu_);
  void commit(LineOut& line) REQUIRES(pmu_);
  // Once taken or closed: the producers' blocks go, and so does the way to new ones. False,
  // for a push to return.
  bool dropBlocks() REQUIRES(pmu_);
  // Waits, without pmu_, until the reader took lines or the channel was taken; false once
  // the wait, counted from the first one of a push, has ended.
  bool waitForTake(uint64_t seen, std::chrono::milliseconds wait,
                   std::optional<std::chrono::steady_clock::time_point>& until);
  // The point where a push finds the reader asleep, after publishing its line: it offers
  // the lines to the sink, or wakes the reader.
  bool readerAsleep() const { return readers_.load() > 0; }
  void offerOrWake() REQUIRES(pmu_);
  // Until no offer is in progress, so the reader's thread may write again.
  void waitForOffer() REQUIRES(wakeMu_);
  // Reader's side, under rmu_.
  size_t takeLocked(LineBatch& out, size_t budget) REQUIRES(rmu_);
  void wakeAll();
  // Taken or closed: refuses pushes, lets the blocks go and wakes every waiter.
  void end();

  SpinMutex pmu_;  // producers take turns on it
  std::shared_ptr<BlockSupply> supply_ GUARDED_BY(pmu_);
  std::shared_ptr<LineBlock> tail_ GUARDED_BY(pmu_);  // the last block; new lines go here
  size_t tailSize_ GUARDED_BY(pmu_) = 0;              // what of it is published
  uint64_t pushedLines_ GUARDED_BY(pmu_) = 0;
  uint64_t pushedBytes_ GUARDED_BY(pmu_) = 0;
  // The reader's counts as the producers saw them last.
  uint64_t seenLines_ GUARDED_BY(pmu_) = 0;
  uint64_t seenBytes_ GUARDED_BY(pmu_) = 0;
  // The size of the last block begun, and when.
  size_t blockSize_ GUARDED_BY(pmu_) = 0;
  std::chrono::steady_clock::time_point blockBegun_ GUARDED_BY(pmu_);

  // Where each line ends, in bytes since the channel began, by line number modulo the cap:
  // written by a push before it publishes the line, read by the reader after it saw it,
  // and reused only after the reader published that it took the line.
  std::array<uint64_t, kChannelEvents> ends_{};
  // Published by the producers: lines pushed. Stored after the line's bytes and end.
  alignas(64) std::atomic<uint64_t> lines_{0};
  // Published by the reader: lines and bytes taken.
  alignas(64) std::atomic<uint64_t> takenLines_{0};
  std::atomic<uint64_t> takenBytes_{0};

  SpinMutex rmu_;  // one reader at a time (a poll session may have two requests at once)
  std::shared_ptr<LineBlock> head_ GUARDED_BY(rmu_);  // the first block not taken whole
  size_t headAt_ GUARDED_BY(rmu_) = 0;
  uint64_t readLines_ GUARDED_BY(rmu_) = 0;
  uint64_t readBytes_ GUARDED_BY(rmu_) = 0;

  // Taken over or closed.
  alignas(64) std::atomic<bool> over_{false};
  std::atomic<bool> takenOver_{false};
  // Who sleeps, announced under wakeMu_ before the last look: a push wakes only a sleeping
  // reader and a take only a sleeping producer.
  std::atomic<int> readers_{0};
  std::atomic<int> writers_{0};
  Mutex wakeMu_;
  IdleSink* sink_ GUARDED_BY(wakeMu_) = nullptr;
  bool offering_ GUARDED_BY(wakeMu_) = false;
  int awaitingOffer_ GUARDED_BY(wakeMu_) = 0;
  std::chrono::steady_clock::time_point lastOffer_ GUARDED_BY(wakeMu_);
  // A push woke the sleeping reader: the lines are the reader's until it sleeps again.
  bool waking_ GUARDED_BY(wakeMu_) = false;
  // The sink kept bytes the reader must send: next() returns, with an empty batch if need be.
  std::atomic<bool> owed_{false};
  std::condition_variable_any cv_;
};

class EventHub {
 public:
  EventHub();
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;
  // A new subscriber; every earlier one is marked taken and removed.
  std::shared_ptr<EventChannel> subscribe();
  // Removes that subscriber and closes its channel.
  void unsubscribe(const std::shared_ptr<EventChannel>& ch);
  // Has write append the line (about size bytes) to every subscriber's channel; frame
  // events wait up to frameWait for room.
  void emit(size_t size, LineWriter write, bool frame, std::chrono::milliseconds frameWait);
  bool hasSubscriber();

 private:
  using Subscribers = std::vector<std::shared_ptr<EventChannel>>;
  // Replaces the list and its generation.
  void publish(std::shared_ptr<const Subscribers> subs) REQUIRES(mu_);
  // Shared by the channels, which may outlive the hub.
  const std::shared_ptr<BlockSupply> supply_ = std::make_shared<BlockSupply>();
  Mutex mu_;
  // Replaced, never changed in place: an emit takes the list with one reference.
  std::shared_ptr<const Subscribers> subs_ GUARDED_BY(mu_);
  // Which list subs_ is, unique among all hubs of the process: an emit keeps the list of
  // the generation it saw last, per thread, and takes the lock only when it changed.
  std::atomic<uint64_t> generation_{0};
};

}  // namespace velmora::nearby
