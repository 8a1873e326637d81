#include "launcher/nearby/events.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/cpu.h"
#include "base/json.h"

namespace velmora::nearby {
namespace {

// Bytes that JSON text carries as they stand: printable ASCII but the quote and the backslash.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Sixteen bytes at a time in the vector unit (SSE2 or NEON; plain code elsewhere), or 32
// with AVX2 where the CPU has it.
using Bytes16 = signed char __attribute__((vector_size(16)));
using Bytes32 = signed char __attribute__((vector_size(32)));

// Whether the n bytes at p are all plain, in one test of vectors of type V. Takes and returns
// no vector, so V may be wider than the CPU's baseline where it is inlined into a function
// built for a wider unit.
template <class V, size_t n>
[[gnu::always_inline]] inline bool allPlain(const char* p) {
  V v[n / sizeof(V)];
  std::memcpy(v, p, sizeof v);
  V bad{};
  for (const V& x : v) bad |= (x < 0x20) | (x == 0x7f) | (x == '"') | (x == '\\');
  uint64_t words[sizeof bad / 8];
  std::memcpy(words, &bad, sizeof bad);
  uint64_t any = 0;
  for (uint64_t w : words) any |= w;
  return any == 0;
}

// Copies the plain start of s to out in runs of 64 bytes while they are plain; the bytes
// copied. Sixty-four bytes share one test, so the copy of a long plain text runs near
// memcpy's speed.
template <class V>
[[gnu::always_inline]] inline size_t copyPlainRuns(char* out, std::string_view s) {
  size_t i = 0;
  for (; i + 64 <= s.size() && allPlain<V, 64>(s.data() + i); i += 64) std::memcpy(out + i, s.data() + i, 64);
  return i;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] size_t copyPlainRunsAvx2(char* out, std::string_view s) {
  return copyPlainRuns<Bytes32>(out, s);
}
#endif

// Copies the plain start of s to out, in one pass; its length.
size_t copyPlain(char* out, std::string_view s) {
#if defined(__x86_64__) || defined(__i386__)
  size_t i = haveAvx2() ? copyPlainRunsAvx2(out, s) : copyPlainRuns<Bytes16>(out, s);
#else
  size_t i = copyPlainRuns<Bytes16>(out, s);
#endif
  for (; i + 16 <= s.size() && allPlain<Bytes16, 16>(s.data() + i); i += 16)
    std::memcpy(out + i, s.data() + i, 16);
  // The last few bytes in one test as well: the sixteen that end the text, overlapping
  // what was copied.
  if (i + 16 > s.size() && s.size() >= 16 && allPlain<Bytes16, 16>(s.data() + s.size() - 16)) {
    std::memcpy(out + s.size() - 16, s.data() + s.size() - 16, 16);
    return s.size();
  }
  for (; i < s.size() && plain(static_cast<unsigned char>(s[i])); i++) out[i] = s[i];
  return i;
}

// A std::string written as a LineOut is: room for bytes at its end, then the count of
// those written.
class StringOut {
 public:
  explicit StringOut(std::string& s) : s_(s) {}
  char* room(size_t n) {
    at_ = s_.size();
    s_.resize(at_ + n);
    return s_.data() + at_;
  }
  void grew(size_t written) { s_.resize(at_ + written); }
  StringOut& operator+=(std::string_view t) {
    s_ += t;
    return *this;
  }
  StringOut& operator+=(char c) {
    s_ += c;
    return *this;
  }

 private:
  std::string& s_;
  size_t at_ = 0;
};

// Appends the plain start of s to out; its length.
template <class Out>
size_t appendPlain(Out& out, std::string_view s) {
  size_t n = copyPlain(out.room(s.size()), s);
  out.grew(n);
  return n;
}

// The JSON text of what follows a plain start (which ends before a byte to escape, so
// on a character's boundary): through the JSON library.
template <class Out>
void appendEscaped(Out& out, std::string_view rest) {
  std::string json = encodeJson(Json(std::string(rest)));
  out += std::string_view(json).substr(1, json.size() - 2);
}

// s as a JSON string.
template <class Out>
void appendJsonString(Out& out, std::string_view s) {
  out += '"';
  size_t n = appendPlain(out, s);
  if (n < s.size()) appendEscaped(out, s.substr(n));
  out += '"';
}

// How long a reader or writer looks for the other side before it sleeps: a sleep and a
// wake-up cost more than a batch of small lines takes to make or to send.
constexpr auto kSpin = std::chrono::microseconds(50);

template <class F>
void spinUntil(F done) {
  auto until = std::chrono::steady_clock::now() + kSpin;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// What a frame event line has before its data.
void appendFrameHead(std::string& text, std::string_view type, std::string_view key) {
  StringOut out(text);
  out += "{\"type\":";
  appendJsonString(out, type);
  if (!key.empty()) {
    out += ",\"key\":";
    appendJsonString(out, key);
  }
  out += ",\"data\":";
}

// Whether a and b hold the same bytes; those of 8 to 32 compared inline, a word at a time
// (the words of each half overlap), as a frame's type and key are on every event.
bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8 || n > 32) return a == b;
  auto differs = [&](size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + at, sizeof x);
    std::memcpy(&y, b.data() + at, sizeof y);
    return x ^ y;
  };
  uint64_t diff = differs(0) | differs(n - 8);
  if (n > 16) diff |= differs(8) | differs(n - 16);
  return diff == 0;
}

// The head of the last frame event this thread wrote: a feed link's reader writes the same
// type and key for every message, so each link formats them once.
struct FrameHead {
  std::string type, key, text;
  std::string_view of(std::string_view t, std::string_view k) {
    if (!sameText(t, type) || !sameText(k, key) || text.empty()) {
      type = t;
      key = k;
      text.clear();
      appendFrameHead(text, t, k);
    }
    return text;
  }
};

template <class Out>
void writeFrameEventLine(Out& out, std::string_view type, std::string_view key, std::string_view data) {
  thread_local FrameHead cached;
  const std::string_view head = cached.of(type, key);
  // Plain data, as frame data mostly is, makes a line of known length: room for all of it
  // at once, and the data copied as it is checked.
  constexpr std::string_view kEnd = "\"}\n";
  const size_t whole = head.size() + 1 + data.size() + kEnd.size();
  char* line = out.room(whole);
  std::memcpy(line, head.data(), head.size());
  line[head.size()] = '"';
  const size_t plainData = copyPlain(line + head.size() + 1, data);
  if (plainData == data.size()) {
    std::memcpy(line + whole - kEnd.size(), kEnd.data(), kEnd.size());
    out.grew(whole);
    return;
  }
  out.grew(head.size() + 1 + plainData);
  appendEscaped(out, data.substr(plainData));
  out += kEnd;
}

}  // namespace

template <class Out>
void appendFrameEventLine(Out& out, std::string_view type, std::string_view key, std::string_view data) {
  if constexpr (std::is_same_v<Out, std::string>) {
    StringOut text(out);
    writeFrameEventLine(text, type, key, data);
  } else {
    writeFrameEventLine(out, type, key, data);
  }
}

template void appendFrameEventLine(std::string&, std::string_view, std::string_view, std::string_view);
template void appendFrameEventLine(LineOut&, std::string_view, std::string_view, std::string_view);

void LineOut::moveOn(size_t more) {
  // The bytes behind the line's start are not final yet, so the line may leave them.
  auto fresh = std::make_shared<LineBlock>(std::max(kFirstBlock, 2 * (length_ + more)));
  std::memcpy(fresh->mem.data(), line_, length_);
  own_ = std::move(fresh);
  block_ = own_.get();
  line_ = block_->mem.data();
  room_ = block_->mem.capacity();
}

bool BlockSupply::startTask() {
  if (task_.joinable()) return true;
  try {
    task_ = std::jthread([this](std::stop_token stop) { run(stop); });
  } catch (const std::system_error&) {
    return false;  // blocks are then made as they are asked for
  }
  return true;
}

std::shared_ptr<LineBlock> BlockSupply::get() {
  std::shared_ptr<LineBlock> block;
  {
    MutexLock lock(mu_);
    if (!ready_.empty()) {
      block = std::move(ready_.front());
      ready_.pop_front();
    }
    // The one taken is replaced at once, so a busy stream finds the next one made too.
    if (ready_.size() + wanted_ < kReadyBlocks && startTask()) {
      wanted_ = kReadyBlocks - ready_.size();
      cv_.notify_all();
    }
  }
  return block ? block : std::make_shared<LineBlock>(kPackedBlock);
}

void BlockSupply::run(std::stop_token stop) {
  MutexLock lock(mu_);
  auto asked = [this]() REQUIRES(mu_) { return wanted_ > 0; };
  while (!stop.stop_requested()) {
    if (!cv_.wait_for(lock, stop, kSupplyIdle, asked)) {
      ready_.clear();  // no stream is busy: the memory goes back
      cv_.wait(lock, stop, asked);
    }
    if (stop.stop_requested()) return;
    wanted_--;
    lock.unlock();
    auto block = std::make_shared<LineBlock>(kPackedBlock);
    block->mem.prefault();
    lock.lock();
    ready_.push_back(std::move(block));
  }
}

std::string LineBatch::joined() const {
  std::string all;
  all.reserve(bytes_);
  for (std::string_view p : pieces_) all += p;
  return all;
}

void LineBatch::clear() {
  pieces_.clear();
  blocks_.clear();
  bytes_ = 0;
}

void LineBatch::add(const std::shared_ptr<LineBlock>& block, size_t at, size_t length) {
  const char* start = block->mem.data() + at;
  if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == start && blocks_.back() == block) {
    pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + length);
  } else {
    pieces_.emplace_back(start, length);
    if (blocks_.empty() || blocks_.back() != block) blocks_.push_back(block);
  }
  bytes_ += length;
}

namespace {
// The channel whose push is writing a line on this thread.
thread_local const EventChannel* writingTo = nullptr;

struct WritingTo {
  explicit WritingTo(const EventChannel* ch) { writingTo = ch; }
  ~WritingTo() { writingTo = nullptr; }
  WritingTo(const WritingTo&) = delete;
  WritingTo& operator=(const WritingTo&) = delete;
};
}  // namespace

EventChannel::EventChannel(std::shared_ptr<BlockSupply> supply) : supply_(std::move(supply)) {
  // An empty first block, sealed by the first push: the reader always has a block to start
  // from, and the two sides never swap blocks by hand.
  auto first = std::make_shared<LineBlock>(0);
  tail_ = first;
  head_ = std::move(first);
}

bool EventChannel::room(size_t need) {
  // The reader's counts as last seen are older than now, never newer: what is queued is at
  // most what they say. They are looked at again only when they say there is no room, so a
  // push does not read what the reader writes on every take.
  auto fits = [&]() REQUIRES(pmu_) {
    uint64_t count = pushedLines_ - seenLines_;
    return count < kChannelEvents && (count == 0 || pushedBytes_ - seenBytes_ + need <= kChannelBytes);
  };
  if (fits()) return true;
  seenBytes_ = takenBytes_.load(std::memory_order_acquire);
  seenLines_ = takenLines_.load(std::memory_order_acquire);
  return fits();
}

bool EventChannel::waitForTake(uint64_t seen, std::chrono::milliseconds wait,
                               std::optional<std::chrono::steady_clock::time_point>& until) {
  auto moved = [&] { return over_.load() || takenLines_.load() != seen; };
  // A reader busy sending makes room within microseconds: look for it awake first.
  spinUntil(moved);
  if (moved()) return true;
  if (!until) until = std::chrono::steady_clock::now() + wait;
  MutexLock lock(wakeMu_);
  writers_++;
  bool ok = cv_.wait_until(wakeMu_, *until, moved);
  writers_--;
  return ok;
}

bool EventChannel::push(size_t size, LineWriter write, std::chrono::milliseconds wait) {
  std::optional<std::chrono::steady_clock::time_point> until;  // read only when a wait comes
  size_t need = size;                                          // what the line takes, as far as it is known
  for (;;) {
    uint64_t seen;  // the reader's count that showed no room
    {
      SpinMutexLock lock(pmu_);
      if (over_) return dropBlocks();
      if (room(need)) {
        if (tail_->mem.capacity() - tailSize_ < size) addBlock(packedBlock(size));
        LineOut line(tail_.get(), tailSize_);
        {
          WritingTo writing(this);
          write(line);
        }
        if (over_) return dropBlocks();  // taken while it wrote
        // Room for the guess is room for any line no longer than it.
        if (line.size() <= need || room(line.size())) {
          commit(line);
          return true;
        }
        // Over the byte cap after all: the line goes (nothing of it was published), and the
        // push waits for that much room.
        need = line.size();
      }
      seen = seenLines_;
    }
    if (!waitForTake(seen, wait, until)) return false;
  }
}

bool EventChannel::dropBlocks() {
  tail_.reset();
  supply_.reset();
  return false;
}

std::shared_ptr<LineBlock> EventChannel::packedBlock(size_t size) {
  // A block that filled within kBusyFill is followed by a packed one made ahead: a busy
  // stream's producer does not wait for fresh pages to be cleared.
  auto now = std::chrono::steady_clock::now();
  bool busy = blockSize_ != 0 && now - blockBegun_ < kBusyFill;
  blockSize_ = busy ? kPackedBlock : kFirstBlock;
  blockBegun_ = now;
  if (blockSize_ == kPackedBlock && size <= kPackedBlock && supply_) return supply_->get();
  return std::make_shared<LineBlock>(std::max(blockSize_, size));
}

void EventChannel::addBlock(std::shared_ptr<LineBlock> block) {
  // The last block is final once another follows it: its size and successor are set before
  // the reader may see them.
  tail_->size = tailSize_;
  tail_->next = block;
  tail_->sealed.store(true, std::memory_order_release);
  tail_ = std::move(block);
  tailSize_ = 0;
}

void EventChannel::commit(LineOut& line) {
  if (line.own_) addBlock(std::move(line.own_));
  tailSize_ += line.length_;
  pushedBytes_ += line.length_;
  ends_[pushedLines_ % kChannelEvents] = pushedBytes_;
  // With the reader's announcement in wakeMu_ and its last look, one total order: either
  // it sees this line before it sleeps, or this push sees it asleep.
  lines_.store(++pushedLines_, std::memory_order_seq_cst);
  if (readerAsleep()) offerOrWake();
}

void EventChannel::offerOrWake() {
  IdleSink* sink = nullptr;
  {
    MutexLock lock(wakeMu_);
    if (readers_.load() == 0) return;  // awake after all, and it has seen the line
    auto now = std::chrono::steady_clock::now();
    // A push soon after an offer is part of a burst: the reader, woken, sends it in
    // batches instead of a call per line.
    if (sink_ == nullptr || waking_ || offering_ || pushedBytes_ - takenBytes_.load() > kOfferBytes ||
        now - lastOffer_ < kSpin) {
      waking_ = true;
      cv_.notify_all();
      return;
    }
    lastOffer_ = now;
    offering_ = true;
    sink = sink_;
  }
  // The reader sleeps and other producers wait for pmu_: the lines are this push's to send.
  LineBatch lines;
  {
    SpinMutexLock lock(rmu_);
    takeLocked(lines, SIZE_MAX);
  }
  bool sent = lines.empty() || sink->offer(lines);
  MutexLock lock(wakeMu_);
  offering_ = false;
  if (!sent) {
    owed_ = true;
    waking_ = true;
  }
  if (!sent || awaitingOffer_ > 0) cv_.notify_all();
}

void EventChannel::waitForOffer() {
  while (offering_) {
    awaitingOffer_++;
    cv_.wait(wakeMu_);
    awaitingOffer_--;
  }
}

void EventChannel::setSink(IdleSink* sink) {
  MutexLock lock(wakeMu_);
  sink_ = sink;
  waitForOffer();
}

void EventChannel::wakeAll() {
  MutexLock lock(wakeMu_);
  cv_.notify_all();
}

EventChannel::Got EventChannel::next(LineBatch& out, size_t budget, std::chrono::milliseconds wait,
                                     const std::vector<std::stop_token>& stops) {
  auto wake = [this] { wakeAll(); };
  std::vector<std::unique_ptr<std::stop_callback<decltype(wake)>>> callbacks;
  for (const auto& s : stops)
    callbacks.push_back(std::make_unique<std::stop_callback<decltype(wake)>>(s, wake));
  auto stopped = [&] {
    return std::any_of(stops.begin(), stops.end(),
                       [](const std::stop_token& s) { return s.stop_requested(); });
  };
  auto ready = [&] {
    return over_.load() || lines_.load() != takenLines_.load() || owed_.load() || stopped();
  };
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    bool got = ready();
    if (!got) {
      // A busy producer has the next line within microseconds: look for it awake first.
      spinUntil(ready);
      got = ready();
    }
    if (!got) {
      MutexLock lock(wakeMu_);
      waking_ = false;
      readers_++;
      got = cv_.wait_until(wakeMu_, until, ready);
      readers_--;
      waitForOffer();  // its sink writes to the stream this thread writes to
    }
    // What a sink kept goes out with this thread's next write, whatever it is.
    const bool owed = owed_.exchange(false);
    if (takenOver_) return Got::kTaken;
    if (stopped() || over_) return Got::kStopped;  // over_ without takenOver_: closed
    if (!got) return Got::kTimeout;
    {
      SpinMutexLock lock(rmu_);
      if (takeLocked(out, std::max<size_t>(budget, 1)) > 0 || owed) return Got::kEvent;
    }
    // Another reader of the session took them first: this one waits on.
  }
}

size_t EventChannel::take(LineBatch& out, size_t budget) {
  SpinMutexLock lock(rmu_);
  return takeLocked(out, budget);
}

size_t EventChannel::takeLocked(LineBatch& out, size_t budget) {
  if (over_ || !head_ || budget == 0) return 0;
  const uint64_t published = lines_.load(std::memory_order_acquire);
  if (published == readLines_) return 0;
  // Lines while what was taken is under the budget: all of them when the ones before the
  // last are.
  uint64_t last = published - 1;
  if (last > readLines_ && ends_[(last - 1) % kChannelEvents] - readBytes_ >= budget) {
    last = readLines_;
    while (ends_[last % kChannelEvents] - readBytes_ < budget) last++;
  }
  const uint64_t end = ends_[last % kChannelEvents];
  const size_t bytes = static_cast<size_t>(end - readBytes_);
  // Pieces of the blocks change hands, no copies: what was published is final.
  for (size_t left = bytes; left > 0;) {
    bool sealed = head_->sealed.load(std::memory_order_acquire);
    size_t n = std::min(left, sealed ? head_->size - headAt_ : left);
    if (n > 0) out.add(head_, headAt_, n);
    headAt_ += n;
    left -= n;
    if (sealed && headAt_ == head_->size) {
      head_ = head_->next;
      headAt_ = 0;
    }
  }
  // A block taken whole goes as soon as it has a successor.
  while (head_->sealed.load(std::memory_order_acquire) && headAt_ == head_->size) {
    head_ = head_->next;
    headAt_ = 0;
  }
  readLines_ = last + 1;
  readBytes_ = end;
  takenBytes_.store(end, std::memory_order_release);
  // As for a push: either a producer sees the room before it sleeps, or this sees it asleep.
  takenLines_.store(readLines_, std::memory_order_seq_cst);
  // One wake-up for the whole batch: a waiting producer finds room for many.
  if (writers_.load() > 0) wakeAll();
  return bytes;
}

void EventChannel::markTaken() {
  takenOver_ = true;
  end();
}

void EventChannel::close() { end(); }

void EventChannel::end() {
  over_ = true;
  {
    SpinMutexLock lock(rmu_);
    head_.reset();
  }
  // From within a push's write, the push drops the producers' blocks itself.
  if (writingTo != this) {
    SpinMutexLock lock(pmu_);
    dropBlocks();
  }
  wakeAll();
}

namespace {
// Generations of subscriber lists, unique in the process, so a thread's cached list is
// never taken for another hub's.
std::atomic<uint64_t> lastGeneration{0};
}  // namespace

EventHub::EventHub() {
  MutexLock lock(mu_);
  publish(std::make_shared<const Subscribers>());
}

EventHub::~EventHub() {
  MutexLock lock(mu_);
  // Threads may still hold the last list they emitted to: its channels keep no blocks.
  for (const auto& s : *subs_) s->close();
}

void EventHub::publish(std::shared_ptr<const Subscribers> subs) {
  subs_ = std::move(subs);
  generation_.store(lastGeneration.fetch_add(1) + 1, std::memory_order_release);
}

std::shared_ptr<EventChannel> EventHub::subscribe() {
  auto ch = std::make_shared<EventChannel>(supply_);
  std::shared_ptr<const Subscribers> old;
  {
    MutexLock lock(mu_);
    old = subs_;
    publish(std::make_shared<const Subscribers>(Subscribers{ch}));
  }
  for (const auto& o : *old) o->markTaken();
  return ch;
}

void EventHub::unsubscribe(const std::shared_ptr<EventChannel>& ch) {
  {
    MutexLock lock(mu_);
    Subscribers rest = *subs_;
    std::erase(rest, ch);
    publish(std::make_shared<const Subscribers>(std::move(rest)));
  }
  ch->close();
}

void EventHub::emit(size_t size, LineWriter write, bool frame, std::chrono::milliseconds frameWait) {
  // The list this thread emitted to last, while it is still the hub's: a busy link's emits
  // share no lock and no reference count with anyone.
  struct Seen {
    uint64_t generation = 0;
    std::shared_ptr<const Subscribers> subs;
  };
  thread_local Seen seen;
  uint64_t now = generation_.load(std::memory_order_acquire);
  if (seen.generation != now) {
    MutexLock lock(mu_);
    seen.subs = subs_;
    seen.generation = generation_.load(std::memory_order_relaxed);
  }
  for (const auto& s : *seen.subs) s->push(size, write, frame ? frameWait : std::chrono::milliseconds(0));
}

bool EventHub::hasSubscriber() {
  MutexLock lock(mu_);
  return !subs_->empty();
}

}  // namespace velmora::nearby
