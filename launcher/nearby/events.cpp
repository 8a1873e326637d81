#include "launcher/nearby/events.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/json.h"

namespace velmora::nearby {
namespace {

// Bytes that JSON text carries as they stand: printable ASCII but the quote and the backslash.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Sixteen bytes at a time in the vector unit (SSE2 or NEON; plain code elsewhere).
using Bytes16 = signed char __attribute__((vector_size(16)));

// The bytes of sixteen that are not plain: below 0x20 or above 0x7e as signed bytes, quote
// or backslash.
Bytes16 notPlain(Bytes16 v) { return (v < 0x20) | (v == 0x7f) | (v == '"') | (v == '\\'); }

bool none(Bytes16 bad) {
  uint64_t half[2];
  std::memcpy(half, &bad, sizeof half);
  return (half[0] | half[1]) == 0;
}

// Copies the plain start of s to out, in one pass; its length. Sixty-four bytes share one
// test, so the copy of a long plain text runs near memcpy's speed.
size_t copyPlain(char* out, std::string_view s) {
  size_t i = 0;
  for (Bytes16 v[4]; i + 64 <= s.size(); i += 64) {
    std::memcpy(v, s.data() + i, sizeof v);
    if (!none(notPlain(v[0]) | notPlain(v[1]) | notPlain(v[2]) | notPlain(v[3]))) break;
    std::memcpy(out + i, v, sizeof v);
  }
  for (Bytes16 v; i + 16 <= s.size(); i += 16) {
    std::memcpy(&v, s.data() + i, sizeof v);
    if (!none(notPlain(v))) break;
    std::memcpy(out + i, &v, sizeof v);
  }
  if (i + 16 > s.size() && s.size() >= 16) {
    // The last few bytes in one test as well: the sixteen that end the text, overlapping
    // what was copied.
    Bytes16 v;
    std::memcpy(&v, s.data() + s.size() - 16, sizeof v);
    if (none(notPlain(v))) {
      std::memcpy(out + s.size() - 16, &v, sizeof v);
      return s.size();
    }
  }
  for (; i < s.size() && plain(static_cast<unsigned char>(s[i])); i++) out[i] = s[i];
  return i;
}

// Appends the plain start of s to out; its length.
template <class Out>
size_t appendPlain(Out& out, std::string_view s) {
  if constexpr (std::is_same_v<Out, std::string>) {
    size_t at = out.size();
    out.resize(at + s.size());
    size_t n = copyPlain(out.data() + at, s);
    out.resize(at + n);
    return n;
  } else {
    size_t n = copyPlain(out.room(s.size()), s);
    out.grew(n);
    return n;
  }
}

// s as a JSON string; what follows the plain start goes through the JSON library.
template <class Out>
void appendJsonString(Out& out, std::string_view s) {
  out += '"';
  size_t n = appendPlain(out, s);
  if (n < s.size()) {
    std::string rest = encodeJson(Json(std::string(s.substr(n))));
    out += std::string_view(rest).substr(1, rest.size() - 2);
  }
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
template <class Out>
void appendFrameHead(Out& out, std::string_view type, std::string_view key) {
  out += "{\"type\":";
  appendJsonString(out, type);
  if (!key.empty()) {
    out += ",\"key\":";
    appendJsonString(out, key);
  }
  out += ",\"data\":";
}

// The head of the last frame event this thread wrote: a feed link's reader writes the same
// type and key for every message, so each link formats them once.
struct FrameHead {
  std::string type, key, text;
  std::string_view of(std::string_view t, std::string_view k) {
    if (t != type || k != key || text.empty()) {
      type = t;
      key = k;
      text.clear();
      appendFrameHead(text, t, k);
    }
    return text;
  }
};

}  // namespace

template <class Out>
void appendFrameEventLine(Out& out, std::string_view type, std::string_view key, std::string_view data) {
  if constexpr (std::is_same_v<Out, std::string>) {
    appendFrameHead(out, type, key);
  } else {
    thread_local FrameHead head;
    out += head.of(type, key);
  }
  appendJsonString(out, data);
  out += "}\n";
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
  {
    MutexLock lock(mu_);
    if (ready_.size() + wanted_ < kReadyBlocks && startTask()) {
      wanted_++;
      cv_.notify_all();
    }
    if (!ready_.empty()) {
      auto block = std::move(ready_.front());
      ready_.pop_front();
      return block;
    }
  }
  return std::make_shared<LineBlock>(kPackedBlock);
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

bool EventChannel::room(size_t need) {
  return count_ < kChannelEvents && (count_ == 0 || bytes_ + need <= kChannelBytes);
}

template <class Ready>
bool EventChannel::waitUntil(std::chrono::milliseconds wait,
                             std::optional<std::chrono::steady_clock::time_point>& until, Ready ready) {
  if (taken_ || ready()) return !taken_;
  // A reader busy sending makes room within microseconds: look for it awake first.
  uint64_t seen = takes_.load(std::memory_order_acquire);
  mu_.unlock();
  spinUntil([&] { return over_.load() || takes_.load(std::memory_order_acquire) != seen; });
  mu_.lockSpinning();
  if (taken_ || ready()) return !taken_;
  if (!until) until = std::chrono::steady_clock::now() + wait;
  writers_++;
  bool ok = cv_.wait_until(mu_, *until, [&]() REQUIRES(mu_) { return taken_ || ready(); });
  writers_--;
  return ok && !taken_;
}

bool EventChannel::push(size_t size, LineWriter write, std::chrono::milliseconds wait) {
  std::optional<std::chrono::steady_clock::time_point> until;  // read only when a wait comes
  MutexLock lock(mu_, SpinFirst{});
  size_t need = size;  // what the line takes, as far as it is known
  for (;;) {
    // One writer at a time appends to the last block.
    if (!waitUntil(wait, until, [&]() REQUIRES(mu_) { return !appending_ && room(need); })) return false;
    if (blocks_.empty() || blocks_.back()->mem.capacity() - blocks_.back()->size < size)
      addBlock(packedBlock(size));
    LineOut line(blocks_.back().get(), blocks_.back()->size);
    if (size > kLargeLine) {
      // A large line is written with the lock released, so the reader takes and sends what
      // is queued meanwhile; other writers wait for the end of the block.
      std::shared_ptr<LineBlock> keep = blocks_.back();  // a takeover drops the channel's blocks
      appending_ = true;
      lock.unlock();
      write(line);
      lock.lock();
      bool ok = waitUntil(wait, until, [&]() REQUIRES(mu_) { return room(line.size()); });
      appending_ = false;
      if (writers_ > 0) cv_.notify_all();
      if (!ok) return false;
      commit(line);
      return true;
    }
    write(line);
    if (room(line.size())) {
      commit(line);
      return true;
    }
    // Over the byte cap after all: the line goes (nothing of it was final), and the push
    // waits for that much room.
    need = line.size();
  }
}

std::shared_ptr<LineBlock> EventChannel::packedBlock(size_t size) {
  // Blocks grow fourfold while each fills within kBusyFill, up to the packed ones made ahead.
  auto now = std::chrono::steady_clock::now();
  bool busy = blockSize_ != 0 && now - blockBegun_ < kBusyFill;
  blockSize_ = busy ? std::min(4 * blockSize_, kPackedBlock) : kFirstBlock;
  blockBegun_ = now;
  if (blockSize_ == kPackedBlock && size <= kPackedBlock && supply_) return supply_->get();
  return std::make_shared<LineBlock>(std::max(blockSize_, size));
}

void EventChannel::addBlock(std::shared_ptr<LineBlock> block) {
  // A last block taken whole is no longer needed once another follows it.
  if (blocks_.size() == 1 && head_ == blocks_.front()->size) {
    blocks_.pop_front();
    head_ = 0;
  }
  blocks_.push_back(std::move(block));
}

void EventChannel::commit(LineOut& line) {
  if (line.own_) {
    line.own_->size = line.length_;
    addBlock(std::move(line.own_));
  } else {
    line.block_->size += line.length_;
  }
  lengths_[(first_ + count_) % kChannelEvents] = line.length_;
  count_++;
  bytes_ += line.length_;
  if (count_ == 1) queued_.store(true, std::memory_order_release);
  if (readers_ > 0 && !waking_ && !offerToSink()) {
    waking_ = true;
    cv_.notify_all();
  }
}

bool EventChannel::offerToSink() {
  if (sink_ == nullptr || offering_ || bytes_ > kOfferBytes) return false;
  // A push soon after an offer is part of a burst: the reader, woken, sends it in batches
  // instead of a call per line.
  auto now = std::chrono::steady_clock::now();
  if (now - lastOffer_ < kSpin) return false;
  lastOffer_ = now;
  offering_ = true;
  LineBatch lines;
  takeLocked(lines, bytes_);
  IdleSink* sink = sink_;
  mu_.unlock();
  bool sent = sink->offer(lines);
  mu_.lockSpinning();
  offering_ = false;
  owed_ = owed_ || !sent;
  if (awaitingOffer_ > 0) cv_.notify_all();
  return sent;
}

void EventChannel::waitForOffer() {
  while (offering_) {
    awaitingOffer_++;
    cv_.wait(mu_);
    awaitingOffer_--;
  }
}

void EventChannel::setSink(IdleSink* sink) {
  MutexLock lock(mu_);
  sink_ = sink;
  waitForOffer();
}

EventChannel::Got EventChannel::next(LineBatch& out, size_t budget, std::chrono::milliseconds wait,
                                     const std::vector<std::stop_token>& stops) {
  auto wake = [this] {
    MutexLock lock(mu_);
    cv_.notify_all();
  };
  std::vector<std::unique_ptr<std::stop_callback<decltype(wake)>>> callbacks;
  for (const auto& s : stops)
    callbacks.push_back(std::make_unique<std::stop_callback<decltype(wake)>>(s, wake));
  auto stopped = [&] {
    return std::any_of(stops.begin(), stops.end(),
                       [](const std::stop_token& s) { return s.stop_requested(); });
  };
  MutexLock lock(mu_, SpinFirst{});
  auto ready = [&]() REQUIRES(mu_) { return taken_ || count_ > 0 || owed_ || stopped(); };
  bool got = ready();
  if (!got) {
    // A busy producer has the next line within microseconds: look for it awake first.
    lock.unlock();
    spinUntil([&] { return over_.load() || queued_.load(std::memory_order_acquire) || stopped(); });
    lock.lock();
    got = ready();
  }
  if (!got) {
    waking_ = false;
    readers_++;
    got = cv_.wait_for(lock, wait, ready);
    readers_--;
    waitForOffer();  // its sink writes to the stream this thread writes to
  }
  owed_ = false;
  if (taken_) return Got::kTaken;
  if (stopped()) return Got::kStopped;
  if (!got) return Got::kTimeout;
  takeLocked(out, std::max<size_t>(budget, 1));
  return Got::kEvent;
}

size_t EventChannel::take(LineBatch& out, size_t budget) {
  MutexLock lock(mu_, SpinFirst{});
  if (taken_) return 0;
  return takeLocked(out, budget);
}

size_t EventChannel::takeLocked(LineBatch& out, size_t budget) {
  size_t bytes = 0, lines = 0;
  while (lines < count_ && bytes < budget) bytes += lengths_[(first_ + lines++) % kChannelEvents];
  first_ = (first_ + lines) % kChannelEvents;
  count_ -= lines;
  bytes_ -= bytes;
  queued_.store(count_ > 0, std::memory_order_relaxed);
  takes_.fetch_add(1, std::memory_order_release);
  // Pieces of the blocks change hands, no copies: what was taken is final.
  for (size_t left = bytes; left > 0;) {
    const auto& front = blocks_.front();
    size_t n = std::min(left, front->size - head_);
    if (n > 0) out.add(front, head_, n);
    head_ += n;
    left -= n;
    if (head_ == front->size && blocks_.size() > 1) {
      blocks_.pop_front();
      head_ = 0;
    }
  }
  // One wake-up for the whole batch: a waiting producer finds room for many.
  if (lines > 0 && writers_ > 0) cv_.notify_all();
  return bytes;
}

void EventChannel::markTaken() {
  MutexLock lock(mu_);
  taken_ = true;
  over_ = true;
  blocks_.clear();
  head_ = bytes_ = first_ = count_ = 0;
  queued_ = false;
  cv_.notify_all();
}

bool EventChannel::taken() {
  MutexLock lock(mu_);
  return taken_;
}

std::shared_ptr<EventChannel> EventHub::subscribe() {
  auto ch = std::make_shared<EventChannel>(supply_);
  std::shared_ptr<const Subscribers> old;
  {
    MutexLock lock(mu_);
    old = std::exchange(subs_, std::make_shared<const Subscribers>(Subscribers{ch}));
  }
  for (const auto& o : *old) o->markTaken();
  return ch;
}

void EventHub::unsubscribe(const std::shared_ptr<EventChannel>& ch) {
  MutexLock lock(mu_);
  Subscribers rest = *subs_;
  std::erase(rest, ch);
  subs_ = std::make_shared<const Subscribers>(std::move(rest));
}

void EventHub::emit(size_t size, LineWriter write, bool frame, std::chrono::milliseconds frameWait) {
  std::shared_ptr<const Subscribers> subs;
  {
    MutexLock lock(mu_);
    subs = subs_;
  }
  for (const auto& s : *subs) s->push(size, write, frame ? frameWait : std::chrono::milliseconds(0));
}

bool EventHub::hasSubscriber() {
  MutexLock lock(mu_);
  return !subs_->empty();
}

}  // namespace velmora::nearby
