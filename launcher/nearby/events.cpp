#include "launcher/nearby/events.h"

#include <algorithm>
#include <cstring>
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

std::string frameEventLine(std::string_view type, std::string_view key, std::string_view data) {
  std::string line;
  line.reserve(data.size() + key.size() + type.size() + 40);
  line += "{\"type\":";
  appendJsonString(line, type);
  if (!key.empty()) {
    line += ",\"key\":";
    appendJsonString(line, key);
  }
  line += ",\"data\":";
  appendJsonString(line, data);
  line += "}\n";
  return line;
}

bool EventChannel::push(const EventLine& line, std::chrono::milliseconds wait) {
  MutexLock lock(mu_);
  auto room = [&]() REQUIRES(mu_) {
    return taken_ ||
           (lines_.size() < kChannelEvents && (lines_.empty() || bytes_ + line->size() <= kChannelBytes));
  };
  if (!room()) {
    writers_++;
    bool ok = cv_.wait_for(mu_, wait, room);
    writers_--;
    if (!ok) return false;
  }
  if (taken_) return false;
  bytes_ += line->size();
  lines_.push_back(line);
  if (readers_ > 0) cv_.notify_all();
  return true;
}

EventChannel::Got EventChannel::next(std::vector<EventLine>& out, size_t budget,
                                     std::chrono::milliseconds wait,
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
  auto ready = [&]() REQUIRES(mu_) { return taken_ || !lines_.empty() || stopped(); };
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

size_t EventChannel::take(std::vector<EventLine>& out, size_t budget) {
  MutexLock lock(mu_);
  if (taken_) return 0;
  return takeLocked(out, budget);
}

size_t EventChannel::takeLocked(std::vector<EventLine>& out, size_t budget) {
  size_t got = 0;
  while (!lines_.empty() && got < budget) {
    got += lines_.front()->size();
    out.push_back(std::move(lines_.front()));
    lines_.pop_front();
  }
  bytes_ -= got;
  // One wake-up for the whole batch: a waiting producer finds room for many.
  if (got > 0 && writers_ > 0) cv_.notify_all();
  return got;
}

void EventChannel::markTaken() {
  MutexLock lock(mu_);
  taken_ = true;
  lines_.clear();
  bytes_ = 0;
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

void EventHub::emit(const EventLine& line, bool frame, std::chrono::milliseconds frameWait) {
  std::shared_ptr<const Subscribers> subs;
  {
    MutexLock lock(mu_);
    subs = subs_;
  }
  for (const auto& s : *subs) s->push(line, frame ? frameWait : std::chrono::milliseconds(0));
}

bool EventHub::hasSubscriber() {
  MutexLock lock(mu_);
  return !subs_->empty();
}

}  // namespace velmora::nearby
