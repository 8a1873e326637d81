// A producer that finds the stream's thread asleep sends its lines itself.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/nearby/events.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

// Takes what the channel offers; reports some bytes kept when told to, and holds the
// producer inside offer while the gate is shut.
class FakeSink final : public IdleSink {
 public:
  bool offer(const LineBatch& lines) override {
    std::unique_lock lock(mu_);
    got_ += lines.joined();
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return !keep_;
  }
  void keepSome() { keep_ = true; }
  void shut() { open_ = false; }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  bool entered(std::chrono::milliseconds within) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, within, [&] { return entered_; });
  }
  std::string got() {
    std::lock_guard lock(mu_);
    return got_;
  }
  void reset() {
    std::lock_guard lock(mu_);
    got_.clear();
    entered_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string got_;
  bool entered_ = false, open_ = true, keep_ = false;
};

void push(EventChannel& ch, const std::string& text) {
  ASSERT_TRUE(ch.push(
      text.size(), [&](LineOut& out) { out += text; }, 0ms));
}

// Lines pushed one after the other while a reader waits in next(): what the reader's
// next() got, what the sink got, and what is still queued.
struct Round {
  EventChannel::Got got;
  std::string viaReader, viaSink, queued;
};
Round pushWhileReaderWaits(EventChannel& ch, FakeSink& sink, const std::vector<std::string>& lines) {
  sink.reset();
  Round r;
  std::jthread reader([&] {
    LineBatch batch;
    r.got = ch.next(batch, 1 << 20, 300ms, {});
    r.viaReader = batch.joined();
  });
  std::this_thread::sleep_for(5ms);  // past the reader's spin, mostly: it sleeps
  for (const auto& line : lines) push(ch, line);
  reader.join();
  r.viaSink = sink.got();
  LineBatch rest;
  ch.take(rest, SIZE_MAX);
  r.queued = rest.joined();
  return r;
}
Round pushWhileReaderWaits(EventChannel& ch, FakeSink& sink, const std::string& line) {
  return pushWhileReaderWaits(ch, sink, std::vector<std::string>{line});
}

// The sleeping reader is not woken: its wait ends with nothing, and the line went out once,
// through the sink. A reader still awake takes the line itself, so rounds repeat until one
// finds it asleep.
TEST(IdleSink, APushToASleepingReaderGoesToTheSinkWithoutWakingIt) {
  EventChannel ch;
  FakeSink sink;
  ch.setSink(&sink);
  bool offered = false;
  for (int i = 0; i < 40 && !offered; i++) {
    std::string line = "line " + std::to_string(i) + "\n";
    Round r = pushWhileReaderWaits(ch, sink, line);
    ASSERT_EQ(r.viaReader + r.viaSink, line) << "once, by one of them";
    offered = !r.viaSink.empty();
    if (offered) {
      EXPECT_EQ(r.got, EventChannel::Got::kTimeout);
    }
  }
  EXPECT_TRUE(offered);
}

// A sink that could not send everything wakes the reader with an empty batch, so the
// stream's thread sends the rest; a batch over kOfferBytes is the reader's to lend.
TEST(IdleSink, WhatTheSinkKeptOrCannotTakeWakesTheReader) {
  EventChannel ch;
  FakeSink sink;
  ch.setSink(&sink);
  sink.keepSome();
  bool offered = false;
  for (int i = 0; i < 40 && !offered; i++) {
    Round r = pushWhileReaderWaits(ch, sink, "kept\n");
    offered = !r.viaSink.empty();
    if (offered) {
      EXPECT_EQ(r.got, EventChannel::Got::kEvent);
      EXPECT_EQ(r.viaReader, "");
    }
  }
  EXPECT_TRUE(offered);
  std::string large(kOfferBytes, 'x');
  large += "\n";
  Round r = pushWhileReaderWaits(ch, sink, large);
  EXPECT_EQ(r.got, EventChannel::Got::kEvent);
  EXPECT_EQ(r.viaReader, large);
  EXPECT_EQ(r.viaSink, "");
}

// The lines of a burst after an offer wake the reader, which takes them in batches: a call
// per line would cost a busy stream most of its speed.
TEST(IdleSink, ABurstAfterAnOfferGoesToTheReader) {
  EventChannel ch;
  FakeSink sink;
  ch.setSink(&sink);
  std::vector<std::string> burst;
  std::string all;
  for (int i = 0; i < 200; i++) {
    burst.push_back("burst " + std::to_string(i) + "\n");
    all += burst.back();
  }
  for (int round = 0; round < 40; round++) {
    Round r = pushWhileReaderWaits(ch, sink, burst);
    if (r.viaSink.empty()) continue;  // the reader was awake
    ASSERT_EQ(r.viaSink + r.viaReader + r.queued, all) << "each line once, in order";
    EXPECT_EQ(r.got, EventChannel::Got::kEvent);
    EXPECT_LT(r.viaSink.size(), all.size() / 2);
    return;
  }
  ADD_FAILURE() << "no push found the reader asleep";
}

// The stream's thread may write again, and its sink may go, only once an offer has ended:
// neither next() nor setSink(nullptr) returns while the producer is inside the sink.
TEST(IdleSink, TheReaderAndTheUnsetWaitForAnOfferInProgress) {
  EventChannel ch;
  FakeSink sink;
  ch.setSink(&sink);
  sink.shut();
  for (int i = 0; i < 40; i++) {
    std::atomic<bool> readerBack = false;
    std::jthread reader([&] {
      LineBatch batch;
      (void)ch.next(batch, 1 << 20, 50ms, {});
      readerBack = true;
    });
    std::this_thread::sleep_for(5ms);
    std::jthread producer([&] { push(ch, "held\n"); });
    if (!sink.entered(200ms)) continue;  // the reader was awake and took it
    std::atomic<bool> unset = false;
    std::jthread unsetter([&] {
      ch.setSink(nullptr);
      unset = true;
    });
    std::this_thread::sleep_for(150ms);  // the reader's wait has long ended
    EXPECT_FALSE(readerBack);
    EXPECT_FALSE(unset);
    sink.open();
    reader.join();
    unsetter.join();
    EXPECT_TRUE(readerBack);
    EXPECT_TRUE(unset);
    return;
  }
  ADD_FAILURE() << "no push found the reader asleep";
}

}  // namespace
}  // namespace velmora::nearby
