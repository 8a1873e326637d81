#include "launcher/nearby/events.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/json.h"

namespace velmora::nearby {
namespace {

// Bytes that JSON text carries as they stand: printable ASCII but the quote and the backslash.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Whether any of eight bytes is not plain, a word at a time.
bool anyNotPlain(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  auto hasZero = [](uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  bool low = ((v - kOnes * 0x20) & ~v & kHigh) != 0;
  return low || (v & kHigh) != 0 || hasZero(v ^ (kOnes * '"')) || hasZero(v ^ (kOnes * '\\')) ||
         hasZero(v ^ (kOnes * 0x7f));
}

size_t plainPrefix(std::string_view s) {
  size_t i = 0;
  for (uint64_t v; i + 8 <= s.size(); i += 8) {
    std::memcpy(&v, s.data() + i, 8);
    if (anyNotPlain(v)) break;
  }
  while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) i++;
  return i;
}

// s as a JSON string; what follows the plain start goes through the JSON library.
void appendJsonString(std::string& out, std::string_view s) {
  size_t n = plainPrefix(s);
  out += '"';
  out += s.substr(0, n);
  if (n < s.size()) {
    std::string rest = encodeJson(Json(std::string(s.substr(n))));
    out.append(rest, 1, rest.size() - 2);
  }
  out += '"';
}

}  // namespace

void appendFrameEventLine(std::string& out, std::string_view type, std::string_view key,
                          std::string_view data) {
  out += "{\"type\":";
  appendJsonString(out, type);
  if (!key.empty()) {
    out += ",\"key\":";
    appendJsonString(out, key);
  }
  out += ",\"data\":";
  appendJsonString(out, data);
  out += "}\n";
}

bool EventChannel::push(size_t size, const LineWriter& write, std::chrono::milliseconds wait) {
  std::optional<std::chrono::steady_clock::time_point> until;  // read only when a wait comes
  MutexLock lock(mu_);
  size_t need = size;  // what the line takes, as far as it is known
  auto room = [&]() REQUIRES(mu_) {
    return taken_ || (count_ < kChannelEvents && (count_ == 0 || bytes_ + need <= kChannelBytes));
  };
  auto waitForRoom = [&]() REQUIRES(mu_) {
    if (!room()) {
      if (!until) until = std::chrono::steady_clock::now() + wait;
      writers_++;
      bool ok = cv_.wait_until(mu_, *until, room);
      writers_--;
      if (!ok) return false;
    }
    return !taken_;
  };
  if (size > kLineBlock) {
    // A large line is written outside the lock into a block of its own, so the reader
    // takes and sends what is queued meanwhile.
    if (!waitForRoom()) return false;
    std::string block = freshBlock(size);
    lock.unlock();
    write(block);
    lock.lock();
    need = block.size();
    if (!waitForRoom()) {
      keep(std::move(block));
      return false;
    }
    blocks_.push_back(std::move(block));
  } else {
    for (;;) {
      if (!waitForRoom()) return false;
      // Packed only up to kLineBlock, whatever a reused block's capacity: the reader then
      // mostly takes whole blocks instead of copying lines out of one.
      if (blocks_.empty() || blocks_.back().size() + size > kLineBlock) blocks_.push_back(freshBlock(size));
      std::string& block = blocks_.back();
      size_t at = block.size();
      write(block);
      need = block.size() - at;
      if (count_ == 0 || bytes_ + need <= kChannelBytes) break;
      // Over the byte cap after all: the line goes, and the push waits for that much room.
      block.resize(at);
      if (block.empty()) {
        keep(std::move(block));
        blocks_.pop_back();
      }
    }
  }
  lengths_[(first_ + count_) % kChannelEvents] = need;
  count_++;
  bytes_ += need;
  if (readers_ > 0) cv_.notify_all();
  return true;
}

std::string EventChannel::freshBlock(size_t size) {
  std::string block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
    spareBytes_ -= block.capacity();
  }
  block.reserve(std::max(size, kLineBlock));
  return block;
}

void EventChannel::keep(std::string&& block) {
  block.clear();
  if (spareBytes_ + block.capacity() > kKeptBlocks) return;
  spareBytes_ += block.capacity();
  spare_.push_back(std::move(block));
}

EventChannel::Got EventChannel::next(LineBlocks& out, size_t budget, std::chrono::milliseconds wait,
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
  MutexLock lock(mu_);
  auto ready = [&]() REQUIRES(mu_) { return taken_ || count_ > 0 || stopped(); };
  bool got = ready();
  if (!got) {
    readers_++;
    got = cv_.wait_for(mu_, wait, ready);
    readers_--;
  }
  if (taken_) return Got::kTaken;
  if (stopped()) return Got::kStopped;
  if (!got) return Got::kTimeout;
  takeLocked(out, std::max<size_t>(budget, 1));
  return Got::kEvent;
}

size_t EventChannel::take(LineBlocks& out, size_t budget) {
  MutexLock lock(mu_);
  if (taken_) return 0;
  return takeLocked(out, budget);
}

size_t EventChannel::takeLocked(LineBlocks& out, size_t budget) {
  size_t bytes = 0, lines = 0;
  while (lines < count_ && bytes < budget) bytes += lengths_[(first_ + lines++) % kChannelEvents];
  first_ = (first_ + lines) % kChannelEvents;
  count_ -= lines;
  bytes_ -= bytes;
  // Whole blocks change hands; a block the lines end inside gives up a copy of its start.
  for (size_t left = bytes; left > 0;) {
    std::string& front = blocks_.front();
    size_t rest = front.size() - head_;
    if (left < rest) {
      std::string piece = freshBlock(left);
      piece.append(front, head_, left);
      out.push_back(std::move(piece));
      head_ += left;
      break;
    }
    if (head_ > 0) front.erase(0, head_);
    head_ = 0;
    out.push_back(std::move(front));
    blocks_.pop_front();
    left -= rest;
  }
  // One wake-up for the whole batch: a waiting producer finds room for many.
  if (lines > 0 && writers_ > 0) cv_.notify_all();
  return bytes;
}

void EventChannel::recycle(LineBlocks& blocks) {
  {
    MutexLock lock(mu_);
    for (std::string& b : blocks) keep(std::move(b));
  }
  blocks.clear();
}

void EventChannel::markTaken() {
  MutexLock lock(mu_);
  taken_ = true;
  blocks_.clear();
  spare_.clear();
  head_ = bytes_ = first_ = count_ = spareBytes_ = 0;
  cv_.notify_all();
}

bool EventChannel::taken() {
  MutexLock lock(mu_);
  return taken_;
}

std::shared_ptr<EventChannel> EventHub::subscribe() {
  auto ch = std::make_shared<EventChannel>();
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

void EventHub::emit(size_t size, const LineWriter& write, bool frame, std::chrono::milliseconds frameWait) {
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
