#include "launcher/nearby/events.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

// A frame line written both ways: into a string, and by a producer straight into a channel's
// block, where the whole line is given room at once when its data is plain.
class FrameLines {
 public:
  // The line appended to a string, after `before`; the channel's line must equal it.
  std::string appended(std::string_view type, std::string_view key, std::string_view data,
                       const std::string& before = "") {
    std::string line = before;
    appendFrameEventLine(line, type, key, data);
    EXPECT_EQ(before + pushed(type, key, data), line) << data;
    return line;
  }

 private:
  std::string pushed(std::string_view type, std::string_view key, std::string_view data) {
    EXPECT_TRUE(ch_.push(
        type.size() + key.size() + data.size() + 32,
        [&](LineOut& out) { appendFrameEventLine(out, type, key, data); }, 0ms));
    LineBatch got;
    ch_.take(got, SIZE_MAX);
    return got.joined();
  }
  EventChannel ch_;
};

TEST(EventLines, FrameLineIsWhatTheJsonEncoderWrites) {
  FrameLines lines;
  std::string longPlain(100, 'x');
  for (const std::string& data :
       {std::string(), std::string("plain text"), longPlain + "\"quoted\" and \\ back" + longPlain,
        std::string("tab\tnew\nline\r\x01\x1f\x7f end"),
        longPlain + "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
        std::string("bad \xC3 utf-8 \xFF\xFE") + longPlain, longPlain + std::string("nul\0byte", 8),
        std::string("</script>\u2028")}) {
    for (const std::string& key : {std::string("bt:0A:00:00:00:00:01"), std::string()}) {
      OrderedJson j{{"type", key.empty() ? "chat_frame" : "feed_frame"}};
      if (!key.empty()) j["key"] = key;
      j["data"] = data;
      EXPECT_EQ(lines.appended(j["type"].get<std::string>(), key, data, "before\n"),
                "before\n" + encodeJson(j) + "\n")
          << data;
    }
  }
}

// The plain text is checked in runs of 64 bytes (as vectors of 16 or 32) and 16 bytes, and
// its last few bytes in a run that overlaps the one before: a byte to escape at any place,
// in and across runs, ends the plain start exactly there.
TEST(EventLines, AByteToEscapeAnywhereIsEscaped) {
  FrameLines lines;
  for (size_t size : {size_t{150}, size_t{15}, size_t{16}, size_t{17}, size_t{79}, size_t{95}, size_t{200}}) {
    for (char bad : {'"', '\\', '\n', '\x7f', '\x80'}) {
      for (size_t at = 0; at < size; at++) {
        std::string data(size, 'p');
        data[at] = bad;
        EXPECT_EQ(lines.appended("feed_frame", "", data),
                  encodeJson(OrderedJson{{"type", "feed_frame"}, {"data", data}}) + "\n")
            << "byte " << int(bad) << " at " << at << " of " << size;
      }
    }
  }
}

// Pushes text as the line, with size as the guess of its length.
bool push(EventChannel& ch, const std::string& text, std::chrono::milliseconds wait = 0ms,
          std::optional<size_t> size = std::nullopt) {
  return ch.push(
      size.value_or(text.size()), [&](LineOut& out) { out += text; }, wait);
}

// Producers, each pushing lines "<producer> <i> <padding>\n" for i from 0, in order; pad(i)
// picks the padding's length.
std::vector<std::jthread> produceNumbered(EventChannel& ch, int producers, int lines,
                                          std::chrono::milliseconds wait, size_t (*pad)(int)) {
  std::vector<std::jthread> threads;
  for (int p = 0; p < producers; p++) {
    threads.emplace_back([&ch, p, lines, wait, pad] {
      for (int i = 0; i < lines; i++) {
        std::string text = fmt::format("{} {} ", p, i) + std::string(pad(i), 'x') + "\n";
        ASSERT_TRUE(push(ch, text, wait));
      }
    });
  }
  return threads;
}

std::string joined(const LineBatch& batch) { return batch.joined(); }

// A thread writes the head of a frame line once per type and key: lines of several links
// and types, interleaved on one thread, each keep their own.
TEST(EventLines, FrameLinesInChannelsKeepTheirOwnTypeAndKey) {
  EventChannel ch;
  std::string want;
  for (int i = 0; i < 12; i++) {
    std::string type = i % 3 == 0 ? "chat_frame" : "feed_frame";
    std::string key = i % 2 == 0 ? "bt:0A:00:00:00:00:01" : (i % 3 == 1 ? "" : "bt:0B:00:00:00:00:\"2");
    std::string data = fmt::format("message {}", i);
    ASSERT_TRUE(ch.push(
        64, [&](LineOut& out) { appendFrameEventLine(out, type, key, data); }, 0ms));
    appendFrameEventLine(want, type, key, data);
  }
  LineBatch got;
  ch.take(got, SIZE_MAX);
  EXPECT_EQ(joined(got), want);
}

// The head is formatted again for a type or key that differs from the last one in a single
// byte, wherever it is: texts of a length the head's check compares a word at a time, and
// around those lengths.
TEST(EventLines, ATypeOrKeyOneByteApartGetsItsOwnHead) {
  FrameLines lines;
  for (size_t size :
       {size_t{7}, size_t{8}, size_t{12}, size_t{16}, size_t{17}, size_t{20}, size_t{32}, size_t{33}}) {
    const std::string text(size, 'k');
    for (size_t at = 0; at < size; at++) {
      std::string other = text;
      other[at] = 'j';
      for (const std::string& key : {text, other, text}) {
        EXPECT_EQ(lines.appended("feed_frame", key, "data"),
                  encodeJson(OrderedJson{{"type", "feed_frame"}, {"key", key}, {"data", "data"}}) + "\n");
      }
      for (const std::string& type : {text, other, text}) {
        EXPECT_EQ(lines.appended(type, "", "data"),
                  encodeJson(OrderedJson{{"type", type}, {"data", "data"}}) + "\n");
      }
    }
  }
}

TEST(EventLines, BatchesTakeLinesInOrderUpToTheBudget) {
  EventChannel ch;
  for (int i = 0; i < 5; i++) ASSERT_TRUE(push(ch, std::string(10, 'a' + i)));
  LineBatch got;
  ASSERT_EQ(ch.next(got, 1, 0ms, {}), EventChannel::Got::kEvent);  // at least one
  EXPECT_EQ(joined(got), std::string(10, 'a'));
  EXPECT_EQ(ch.take(got, 11), 20u);  // while under the budget, so it may end past it
  EXPECT_EQ(joined(got), std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c'));
  ASSERT_TRUE(push(ch, "f"));
  got.clear();
  EXPECT_EQ(ch.take(got, SIZE_MAX), 21u);
  EXPECT_EQ(joined(got), std::string(10, 'd') + std::string(10, 'e') + "f");
  got.clear();
  EXPECT_EQ(ch.next(got, 100, 0ms, {}), EventChannel::Got::kTimeout);
  ch.markTaken();
  EXPECT_EQ(ch.next(got, 100, 0ms, {}), EventChannel::Got::kTaken);
  EXPECT_TRUE(got.empty());
}

// The caps count what is queued now: lines taken, whole or in part, make room again, and a
// line over the byte cap waits (and is dropped when no room comes) without leaving a piece
// of itself behind.
TEST(EventLines, CapsCountOnlyWhatIsStillQueued) {
  EventChannel ch;
  for (size_t i = 0; i < kChannelEvents; i++) ASSERT_TRUE(push(ch, "e\n"));
  EXPECT_FALSE(push(ch, "one too many\n"));
  LineBatch got;
  EXPECT_EQ(ch.take(got, 4), 4u);
  EXPECT_EQ(joined(got), "e\ne\n");
  got.clear();
  ASSERT_TRUE(push(ch, "x\n"));
  ASSERT_TRUE(push(ch, "y\n"));
  EXPECT_FALSE(push(ch, "z\n"));
  EXPECT_EQ(ch.take(got, SIZE_MAX), 2 * kChannelEvents);
  EXPECT_TRUE(joined(got).ends_with("e\nx\ny\n"));
  got.clear();

  std::string half(kChannelBytes / 2, 'h');
  ASSERT_TRUE(push(ch, half));
  ASSERT_TRUE(push(ch, half));
  EXPECT_FALSE(push(ch, std::string(kFirstBlock * 2, 'b'), 20ms));
  // The size given is a guess: a line that turns out too large is dropped whole.
  EXPECT_FALSE(push(ch, "over the byte cap\n", 20ms, 1));
  std::jthread reader([&] {
    LineBatch first;
    ch.take(first, 1);
  });
  EXPECT_TRUE(push(ch, "after room\n", 5s));  // once the reader made room
  reader.join();
  EXPECT_EQ(ch.take(got, SIZE_MAX), half.size() + 11);
  EXPECT_EQ(joined(got), half + "after room\n");
}

// Lines packed into one block and lines in blocks of their own come out the same, in
// order, however the budget cuts them.
TEST(EventLines, BlocksHandOverEveryLineOnceInOrder) {
  EventChannel ch;
  std::string expected;
  int n = 0;
  auto line = [&](size_t size) { return fmt::format("{:06d}", n++) + std::string(size, 'l') + "\n"; };
  std::string all;
  for (size_t budget : {size_t{1}, size_t{100}, kFirstBlock / 3, kFirstBlock + 5, SIZE_MAX}) {
    for (size_t size :
         {size_t{10}, kFirstBlock / 2, size_t{200}, kFirstBlock * 2, size_t{0}, kFirstBlock - 20}) {
      std::string text = line(size);
      expected += text;
      ASSERT_TRUE(push(ch, text));
    }
    LineBatch got;
    while (ch.take(got, budget) > 0) {
      all += joined(got);
      got.clear();
    }
  }
  EXPECT_EQ(all, expected);
}
// Producers of small and large lines at once, a reader taking with a small budget: every
// line arrives once, whole, and each producer's lines in the order it pushed them.
TEST(EventLines, ConcurrentProducersKeepTheirOrder) {
  EventChannel ch;
  constexpr int kProducers = 3, kLines = 400;
  auto producers = produceNumbered(ch, kProducers, kLines, 10s, [](int i) {
    return i % 50 == 0 ? kFirstBlock * 2 : static_cast<size_t>(i % 7) * 30;
  });
  std::vector<int> next(kProducers, 0);
  std::string partial;
  int got = 0;
  LineBatch blocks;
  while (got < kProducers * kLines) {
    ASSERT_EQ(ch.next(blocks, 5000, 10s, {}), EventChannel::Got::kEvent);
    partial += blocks.joined();
    blocks.clear();
    for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
      int p = -1, i = -1;
      ASSERT_EQ(std::sscanf(partial.c_str(), "%d %d ", &p, &i), 2);
      ASSERT_TRUE(p >= 0 && p < kProducers);
      EXPECT_EQ(i, next[p]++);
      got++;
    }
  }
  EXPECT_TRUE(partial.empty());
}

// A size guess that falls short, for lines that fit the block they start in and lines
// that do not, and for a line larger than a packed block: the line moves to a block of its own and stays
// whole, between the lines around it.
TEST(EventLines, LinesLongerThanTheirGuessStayWholeAndInOrder) {
  EventChannel ch;
  std::string expected;
  for (size_t size : {size_t{300}, kFirstBlock + 100, kPackedBlock + 5}) {
    std::string text = std::string(size, 'g') + "\n";
    for (size_t guess : {size_t{1}, size - 10, kFirstBlock + 1}) {
      ASSERT_TRUE(push(ch, "before\n"));
      ASSERT_TRUE(push(ch, text, 0ms, guess));
      expected += "before\n" + text;
    }
  }
  ASSERT_TRUE(push(ch, "after\n"));
  LineBatch got;
  ch.take(got, SIZE_MAX);
  EXPECT_EQ(got.bytes(), expected.size() + 6);
  EXPECT_TRUE(got.joined() == expected + "after\n");
}

// A plain frame line that does not fit what is left of its block, though its guess did:
// it moves whole to a block of its own, between the lines around it.
TEST(EventLines, AFrameLineAtABlocksEndMovesWhole) {
  const std::string data(200, 'd');
  std::string line;
  appendFrameEventLine(line, "feed_frame", "bt:0A:00:00:00:00:01", data);
  for (size_t left : {size_t{1}, size_t{40}, line.size() - 1}) {
    EventChannel ch;
    const std::string filler = std::string(kFirstBlock - left - 1, 'f') + "\n";
    ASSERT_TRUE(push(ch, filler));
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(ch.push(
          1, [&](LineOut& out) { appendFrameEventLine(out, "feed_frame", "bt:0A:00:00:00:00:01", data); },
          0ms));
    }
    LineBatch got;
    ch.take(got, SIZE_MAX);
    EXPECT_TRUE(got.joined() == filler + line + line + line) << left << " bytes left";
  }
}

// Taken while a line is written: the push reports the drop, and what it wrote into is
// still its own to write.
TEST(EventLines, TakenWhileALineIsWrittenDropsIt) {
  EventChannel ch;
  ASSERT_TRUE(push(ch, "queued\n"));
  std::string big(kFirstBlock * 2, 'b');
  EXPECT_FALSE(ch.push(
      big.size(),
      [&](LineOut& out) {
        ch.markTaken();
        out += big;
      },
      1s));
  LineBatch got;
  EXPECT_EQ(ch.next(got, SIZE_MAX, 0ms, {}), EventChannel::Got::kTaken);
  EXPECT_TRUE(got.empty());
}

// Taken lines stay readable after the channel moved on, was taken over and is gone.
TEST(EventLines, TakenPiecesOutliveTheChannel) {
  LineBatch got;
  std::string expected;
  {
    EventChannel ch;
    for (int i = 0; i < 3; i++) {
      std::string text = fmt::format("line {} ", i) + std::string(kFirstBlock, 'p') + "\n";
      ASSERT_TRUE(push(ch, text));
      expected += text;
    }
    ch.take(got, SIZE_MAX);
    ASSERT_TRUE(push(ch, "later\n"));
    ch.markTaken();
  }
  EXPECT_EQ(got.joined(), expected);
}

// Parses "<producer> <number> ..." lines, checking that each producer's lines come once
// and in the order it pushed them.
class LineOrder {
 public:
  explicit LineOrder(int producers) : next_(static_cast<size_t>(producers), 0) {}
  void add(std::string_view text) {
    partial_ += text;
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos; partial_.erase(0, nl + 1)) {
      int p = -1, i = -1;
      ASSERT_EQ(std::sscanf(partial_.c_str(), "%d %d ", &p, &i), 2);
      ASSERT_TRUE(p >= 0 && static_cast<size_t>(p) < next_.size());
      EXPECT_EQ(i, next_[static_cast<size_t>(p)]++);
      lines_++;
    }
  }
  int lines() const { return lines_; }
  bool whole() const { return partial_.empty(); }

 private:
  std::vector<int> next_;
  std::string partial_;
  int lines_ = 0;
};

// Producers that outrun a reader that stops now and then: they fill the channel, sleep on
// its caps and are woken by the reader's takes; every line arrives once and in order, and
// no take ever finds more than the caps allow.
TEST(EventLines, ProducersBlockedOnTheCapsAreWokenAndLoseNothing) {
  EventChannel ch;
  constexpr int kProducers = 4, kLines = 3000;
  // Now and then a line of a megabyte, so the byte cap binds as well as the count.
  auto producers = produceNumbered(ch, kProducers, kLines, std::chrono::hours(1), [](int i) {
    return i % 500 == 7 ? size_t{1} << 20 : static_cast<size_t>(i % 5) * 40;
  });
  LineOrder order(kProducers);
  LineBatch got;
  for (int batch = 0; order.lines() < kProducers * kLines; batch++) {
    if (batch % 50 == 0) std::this_thread::sleep_for(2ms);  // the producers fill up and sleep
    ASSERT_EQ(ch.next(got, batch % 3 == 0 ? 1 : 64 << 10, std::chrono::hours(1), {}),
              EventChannel::Got::kEvent);
    std::string text = got.joined();
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(kChannelEvents));
    EXPECT_LE(got.bytes(), kChannelBytes);
    order.add(text);
    got.clear();
  }
  EXPECT_TRUE(order.whole());
}

// A reader asleep on an empty channel is woken by each push, however the push falls
// against its going to sleep; a lost wake-up would leave it asleep for the hour.
TEST(EventLines, ASleepingReaderIsWokenByEveryPush) {
  EventChannel ch;
  constexpr int kLines = 300;
  std::atomic<int> taken{0};
  std::jthread producer([&] {
    for (int i = 0; i < kLines; i++) {
      while (taken.load() < i) std::this_thread::yield();
      // From at once to well after the reader stopped looking awake.
      std::this_thread::sleep_for(std::chrono::microseconds(i % 10 * 15));
      ASSERT_TRUE(push(ch, fmt::format("0 {}\n", i)));
    }
  });
  LineOrder order(1);
  LineBatch got;
  while (order.lines() < kLines) {
    ASSERT_EQ(ch.next(got, SIZE_MAX, std::chrono::hours(1), {}), EventChannel::Got::kEvent);
    order.add(got.joined());
    got.clear();
    taken = order.lines();
  }
}

// Two requests of one poll session wait at once: each line goes to one of them, and the one
// that wakes to find it gone waits on for the next instead of answering empty.
TEST(EventLines, TwoReadersOfOneSessionGetEachLineOnce) {
  EventChannel ch;
  std::vector<std::string> got(2);
  std::atomic<int> done{0};
  std::vector<std::jthread> readers;
  for (size_t r = 0; r < 2; r++) {
    readers.emplace_back([&, r] {
      LineBatch batch;
      EXPECT_EQ(ch.next(batch, 1, std::chrono::hours(1), {}), EventChannel::Got::kEvent);
      got[r] = batch.joined();
      done++;
    });
  }
  std::this_thread::sleep_for(5ms);  // both asleep
  ASSERT_TRUE(push(ch, "first\n"));
  while (done.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(5ms);  // the other one, woken too, is back asleep
  EXPECT_EQ(done.load(), 1);
  ASSERT_TRUE(push(ch, "second\n"));
  readers.clear();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"first\n", "second\n"}));
}

// Takeover and stop end every wait at once: a reader asleep on an empty channel, and
// producers asleep on a full one.
TEST(EventLines, TakeoverAndStopEndEveryWait) {
  {
    EventChannel ch;
    std::stop_source stop;
    std::jthread reader([&] {
      LineBatch got;
      EXPECT_EQ(ch.next(got, SIZE_MAX, std::chrono::hours(1), {stop.get_token()}),
                EventChannel::Got::kStopped);
    });
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
  }
  EventChannel ch;
  for (size_t i = 0; i < kChannelEvents; i++) ASSERT_TRUE(push(ch, "e\n"));
  std::vector<std::jthread> waiting;
  for (int p = 0; p < 3; p++)
    waiting.emplace_back([&] { EXPECT_FALSE(push(ch, "late\n", std::chrono::hours(1))); });
  std::this_thread::sleep_for(5ms);
  ch.markTaken();
  waiting.clear();
  LineBatch got;
  EXPECT_EQ(ch.next(got, SIZE_MAX, std::chrono::hours(1), {}), EventChannel::Got::kTaken);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(push(ch, "after\n"));
}

// An emit goes to the hub's subscriber of now, also from a thread that emitted to an
// earlier one, and from a thread that emits to two hubs in turn.
TEST(EventHubs, EmitsFollowTheSubscriberOfNow) {
  EventHub one, two;
  auto emit = [](EventHub& hub, const std::string& text) {
    hub.emit(
        text.size(), [&](LineOut& out) { out += text; }, false, 0ms);
  };
  auto all = [](const std::shared_ptr<EventChannel>& ch) {
    LineBatch got;
    ch->take(got, SIZE_MAX);
    return got.joined();
  };
  auto first = one.subscribe();
  auto other = two.subscribe();
  emit(one, "a\n");
  emit(two, "b\n");
  auto second = one.subscribe();
  emit(one, "c\n");
  emit(two, "d\n");
  EXPECT_TRUE(first->taken());
  EXPECT_EQ(all(first), "");
  EXPECT_EQ(all(second), "c\n");
  EXPECT_EQ(all(other), "b\nd\n");
  one.unsubscribe(second);
  emit(one, "e\n");
  EXPECT_FALSE(one.hasSubscriber());
  // An unsubscribed channel, which an emit may still hold, refuses lines and gives none,
  // and its reader is told to stop.
  EXPECT_FALSE(push(*second, "late\n"));
  EXPECT_EQ(all(second), "");
  EXPECT_FALSE(second->taken());
  LineBatch got;
  EXPECT_EQ(second->next(got, SIZE_MAX, std::chrono::hours(1), {}), EventChannel::Got::kStopped);
}

}  // namespace
}  // namespace velmora::nearby
