#include "launcher/nearby/events.h"

#include <algorithm>

namespace velmora::nearby {

bool EventChannel::push(const EventLine& line, std::chrono::milliseconds wait) {
  MutexLock lock(mu_);
  auto room = [&]() REQUIRES(mu_) {
    return taken_ ||
           (lines_.size() < kChannelEvents && (lines_.empty() || bytes_ + line->size() <= kChannelBytes));
  };
  if (!cv_.wait_for(mu_, wait, room) || taken_) return false;
  bytes_ += line->size();
  lines_.push_back(line);
  cv_.notify_all();
  return true;
}

EventChannel::Got EventChannel::next(std::string& out, std::chrono::milliseconds wait,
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
  bool ready =
      cv_.wait_for(mu_, wait, [&]() REQUIRES(mu_) { return taken_ || !lines_.empty() || stopped(); });
  if (taken_) return Got::kTaken;
  if (stopped()) return Got::kStopped;
  if (!ready) return Got::kTimeout;
  out = *lines_.front();
  bytes_ -= lines_.front()->size();
  lines_.pop_front();
  cv_.notify_all();
  return Got::kEvent;
}

bool EventChannel::tryNext(std::string& out) {
  MutexLock lock(mu_);
  if (taken_ || lines_.empty()) return false;
  out = *lines_.front();
  bytes_ -= lines_.front()->size();
  lines_.pop_front();
  cv_.notify_all();
  return true;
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
  std::vector<std::shared_ptr<EventChannel>> old;
  {
    MutexLock lock(mu_);
    old.swap(subs_);
    subs_.push_back(ch);
  }
  for (auto& o : old) o->markTaken();
  return ch;
}

void EventHub::unsubscribe(const std::shared_ptr<EventChannel>& ch) {
  MutexLock lock(mu_);
  std::erase(subs_, ch);
}

void EventHub::emit(const EventLine& line, bool frame, std::chrono::milliseconds frameWait) {
  std::vector<std::shared_ptr<EventChannel>> subs;
  {
    MutexLock lock(mu_);
    subs = subs_;
  }
  for (auto& s : subs) s->push(line, frame ? frameWait : std::chrono::milliseconds(0));
}

bool EventHub::hasSubscriber() {
  MutexLock lock(mu_);
  return !subs_.empty();
}

}  // namespace velmora::nearby
