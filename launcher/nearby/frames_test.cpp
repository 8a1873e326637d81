/*
 * Checks framing and chunking against in-memory streams. ScriptStream plays the link: it hands out
 * its bytes in small reads, to cut frames at awkward places, and keeps each write apart. prefix()
 * and chunk() build wire bytes without the encoder, which also allows headers it would not
 * produce. The chunk tests send messages through BtFrames or btEncode and back through
 * BtReassembler, or feed it crafted records to reach its limits, with FakeClock driving the
 * expiry.
 */
#include "launcher/nearby/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/base64.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;
using crypto::base64Encode;

// Serves scripted bytes in reads of at most `step`, records every write call.
class ScriptStream final : public platform::Stream {
 public:
  explicit ScriptStream(std::string in = {}, size_t step = 7) : in_(std::move(in)), step_(step) {}
  Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min({buf.size(), in_.size() - at_, step_});
    std::copy_n(in_.data() + at_, n, buf.data());
    at_ += n;
    return n;
  }
  Status write(std::string_view data) override {
    writes.emplace_back(data);
    return {};
  }
  void close() override {}
  size_t consumed() const { return at_; }
  std::vector<std::string> writes;

 private:
  std::string in_;
  size_t at_ = 0;
  size_t step_;
};

std::string prefix(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string chunk(uint32_t id, uint32_t index, uint32_t total, std::string_view data) {
  return "\x02" + prefix(id) + prefix(index) + prefix(total) + std::string(data);
}

TEST(Frames, WriteIsOneCallAndReadGivesThePayloadBack) {
  ScriptStream out;
  ASSERT_TRUE(writeFrame(out, "hello", 16));
  ASSERT_TRUE(writeFrame(out, "", 16));
  ASSERT_EQ(out.writes.size(), 2u);
  EXPECT_EQ(out.writes[0], prefix(5) + "hello");

  // Reads of at most 3 bytes split the 4-byte length. The empty frame comes last, so its payload
  // must succeed without a read, which would find the end of the stream.
  ScriptStream in(out.writes[0] + out.writes[1], 3);
  EXPECT_EQ(readFrame(in, 16).value_or("?"), "hello");
  EXPECT_EQ(readFrame(in, 16).value_or("?"), "");
}

TEST(Frames, OversizePayloadIsRefusedWithoutWriting) {
  ScriptStream out;
  auto st = writeFrame(out, std::string(17, 'x'), 16);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(frameSizeOutOfRange()));
  EXPECT_TRUE(out.writes.empty());
}

TEST(Frames, LengthOverLimitFailsBeforeThePayloadIsRead) {
  // One byte over the limit. The 4 bytes consumed show that the refusal came from the length
  // alone.
  ScriptStream in(prefix(16385) + std::string(16385, 'x'));
  auto got = readFrame(in, kMaxChunkRecord);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "frame size out of range: 16385");
  EXPECT_TRUE(got.error().is(frameSizeOutOfRange()));
  EXPECT_EQ(in.consumed(), 4u);
}

TEST(Frames, StreamEndingInsideAFrameIsToldFromACleanEnd) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // No bytes at all, 2 of the 4 length bytes, and 5 of 10 payload bytes. The kind is the same for
  // all three, so only the sentinel marks the clean end.
  for (const Case& c :
       {Case{"", "end of stream"}, Case{std::string("\x00\x00", 2), "unexpected end of stream"},
        Case{prefix(10) + "short", "unexpected end of stream"}}) {
    ScriptStream in(c.bytes);
    auto got = readFrame(in, 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_EQ(got.error().kind(), ErrorKind::kClosed);
    EXPECT_EQ(got.error().is(endOfStream()), c.error == "end of stream");
  }
}

TEST(Frames, ReaderTakesManyFramesPerReadAndEndsLikeReadFrame) {
  std::string frames = prefix(5) + "hello" + prefix(0) + prefix(3) + "abc";
  for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 20}) {
    ScriptStream in(frames, step);
    FrameReader r(in, 16);
    EXPECT_EQ(r.next().value_or("?"), "hello") << step;
    EXPECT_EQ(r.next().value_or("?"), "") << step;
    EXPECT_EQ(r.next().value_or("?"), "abc") << step;
    auto end = r.next();
    ASSERT_FALSE(end);
    EXPECT_TRUE(end.error().is(endOfStream()));
  }
  for (const std::string& bytes : {std::string("\x00\x00", 2), prefix(10) + "short"}) {
    // One read brings the good frame and the broken rest together, so the second next() meets the
    // end of the stream with 2 or 5 unread bytes in its buffer.
    ScriptStream in(prefix(1) + "x" + bytes, 1 << 20);
    FrameReader r(in, 100);
    ASSERT_TRUE(r.next());
    auto got = r.next();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "unexpected end of stream");
  }
  ScriptStream in(prefix(1) + "x" + prefix(17) + std::string(17, 'x'), 1 << 20);
  FrameReader r(in, 16);
  ASSERT_TRUE(r.next());
  auto got = r.next();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "frame size out of range: 17");
}

TEST(Chunks, FramesWrittenInBatchesReadBackThroughOneReassembler) {
  // Large, small and large again, so recycled buffers must not leak old bytes.
  BtFrames frames;
  ScriptStream out;
  std::vector<std::string> msgs;
  // The sizes give 6, 1, 3 and 9 frames. In batches of 3 the single frame is asked for with a
  // range past count(), which frames() cuts off.
  for (size_t size : {kPieceData * 5 + 7, size_t{10}, kPieceData * 2 + 1, kPieceData * 9}) {
    std::string m(size, '\0');
    // Adding size makes each message differ from the earlier ones at the same position, so a byte
    // left over in a reused buffer would show.
    for (size_t i = 0; i < size; i++) m[i] = static_cast<char>(i * 7 + size);
    ASSERT_TRUE(frames.encode(m, static_cast<uint32_t>(msgs.size())));
    for (size_t f = 0; f < frames.count(); f += 3) ASSERT_TRUE(out.write(frames.frames(f, f + 3)));
    msgs.push_back(std::move(m));
  }
  std::string all;
  for (const auto& w : out.writes) all += w;
  ScriptStream in(all, 5000);
  FrameReader reader(in, kMaxChunkRecord);
  BtReassembler re(systemClock());
  for (const auto& want : msgs) {
    std::optional<std::string> got;
    while (!got) {
      auto f = reader.next();
      ASSERT_TRUE(f) << f.error().message();
      got = re.push(*f).value();
    }
    EXPECT_EQ(*got, want);
    re.recycle(std::move(*got));
  }
}

TEST(Chunks, EncodeSizesFollowThePieceLimit) {
  struct Case {
    size_t size;
    size_t records;
    size_t firstRecord;
    size_t lastRecord;
  };
  // An empty message is a lone type byte. 16,383 bytes still fit one record, 16,384 need a second
  // one with 13 header and 13 data bytes, and two whole pieces leave no empty third. The largest
  // message fills 512 pieces and leaves 6,656 bytes for the last.
  for (const Case& c : {Case{0, 1, 1, 1}, Case{16383, 1, 16384, 16384}, Case{16384, 2, 16384, 13 + 13},
                        Case{kPieceData * 2, 2, 16384, 16384},
                        Case{kMaxMessage, 513, 16384, 13 + kMaxMessage - 512 * kPieceData}}) {
    std::string msg(c.size, 'm');
    auto recs = btEncode(msg, 7);
    ASSERT_TRUE(recs) << c.size;
    ASSERT_EQ(recs->size(), c.records) << c.size;
    EXPECT_EQ(recs->front().size(), c.firstRecord) << c.size;
    EXPECT_EQ(recs->back().size(), c.lastRecord) << c.size;
    BtReassembler r(systemClock());
    std::optional<std::string> out;
    for (const auto& rec : *recs) {
      EXPECT_FALSE(out.has_value());
      auto got = r.push(rec);
      ASSERT_TRUE(got) << got.error().message();
      out = std::move(*got);
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, msg);
  }
  auto tooBig = btEncode(std::string(kMaxMessage + 1, 'm'), 1);
  ASSERT_FALSE(tooBig);
  EXPECT_TRUE(tooBig.error().is(frameSizeOutOfRange()));
}

// Text written straight into the frames goes out byte for byte as the message put
// together first would: at one frame's edge, at the first chunked size, with piece edges
// cutting Base64 groups at every offset, at the largest message, and with the reused
// buffer shrinking and growing between them.
TEST(Chunks, Base64FramesAreTheFramesOfTheWholeText) {
  BtFrames direct, whole;
  // The most whole 3-byte groups whose text fits together with a 1-byte prefix: 6,291,453 bytes
  // give 8,388,604 characters. Five bytes of prefix then make 8,388,609, one over kMaxMessage.
  size_t largest = (kMaxMessage - 1) / 4 * 3;
  // 12,285 bytes become 16,380 characters and stay in one record; 12,286 are padded to 16,384 and
  // need two. 40,000 to 40,002 leave 1, 2 and 0 bytes after the last group of three. kPieceData *
  // 3 fills four pieces exactly, so the "~" pushes a single character into a fifth.
  for (size_t size : {size_t{0}, size_t{1}, size_t{12285}, size_t{12286}, size_t{40000}, size_t{40001},
                      size_t{40002}, size_t{3}, kPieceData * 3, largest, size_t{100}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = static_cast<char>(i * 13 + size);
    for (std::string_view prefix : {"", "~"}) {
      ASSERT_TRUE(direct.encodeBase64(prefix, data, 9)) << size;
      ASSERT_TRUE(whole.encode(std::string(prefix) + base64Encode(data), 9)) << size;
      ASSERT_EQ(direct.count(), whole.count()) << size;
      ASSERT_TRUE(direct.frames(0, direct.count()) == whole.frames(0, whole.count())) << size;
    }
  }
  EXPECT_TRUE(direct.encodeBase64("~", std::string(largest, 'x'), 1));
  auto tooBig = direct.encodeBase64("~~~~~", std::string(largest, 'x'), 1);
  ASSERT_FALSE(tooBig);
  EXPECT_TRUE(tooBig.error().is(frameSizeOutOfRange()));
}

TEST(Chunks, PiecesInAnyOrderAndDuplicatedGiveTheMessageOnce) {
  std::string msg(kPieceData * 4 + 100, '\0');
  for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<char>(i * 31);
  auto recs = btEncode(msg, 42).value();
  std::vector<std::string> sent = recs;
  sent.push_back(recs[1]);
  sent.push_back(recs[3]);
  std::shuffle(sent.begin(), sent.end(), std::mt19937(5));
  // The last missing piece must come last so exactly one push completes.
  auto last = std::find(sent.begin(), sent.end(), recs[2]);
  // Piece 2 goes to the end. By then 0 and 1 are joined and 3 and 4 wait in early, so this one
  // push has to append its own data and drain both.
  std::rotate(last, last + 1, sent.end());
  sent.erase(std::remove(sent.begin(), sent.end() - 1, recs[2]), sent.end() - 1);

  BtReassembler r(systemClock());
  int complete = 0;
  for (const auto& rec : sent) {
    auto got = r.push(rec);
    ASSERT_TRUE(got);
    if (got->has_value()) {
      complete++;
      EXPECT_EQ(**got, msg);
    }
  }
  EXPECT_EQ(complete, 1);
}

TEST(Chunks, ChangedTotalRestartsTheMessage) {
  BtReassembler r(systemClock());
  ASSERT_TRUE(r.push(chunk(9, 0, 3, "old0")));
  ASSERT_TRUE(r.push(chunk(9, 1, 3, "old1")));
  // The new total drops old0 and old1. Were they kept, this piece 0 would pass for a repeat and
  // old text would end up in the message.
  ASSERT_FALSE(r.push(chunk(9, 0, 2, "new0")).value().has_value());
  auto done = r.push(chunk(9, 1, 2, "new1"));
  ASSERT_TRUE(done && done->has_value());
  EXPECT_EQ(**done, "new0new1");
}

TEST(Chunks, MalformedRecordsAreRefused) {
  struct Case {
    std::string record;
    std::string error;
  };
  // The record with zero bytes is given a length, since a plain literal would stop at the first
  // zero. The bad headers each miss a bound by one: 0 pieces, 514 pieces, index 3 of 3, and 16,372
  // data bytes.
  for (const Case& c :
       {Case{"", "empty frame"}, Case{"\x03zz", "unknown frame type 3"},
        Case{"\xff", "unknown frame type 255"}, Case{std::string("\x02\0\0\0\1", 5), "short chunk"},
        Case{chunk(1, 0, 0, "x"), "bad chunk header"}, Case{chunk(1, 0, 514, "x"), "bad chunk header"},
        Case{chunk(1, 3, 3, "x"), "bad chunk header"},
        Case{chunk(1, 0, 2, std::string(kPieceData + 1, 'x')), "bad chunk header"}}) {
    BtReassembler r(systemClock());
    auto got = r.push(c.record);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().message(), c.error);
  }
  BtReassembler r(systemClock());
  // The valid edges: a lone type byte is an empty message, and the last index of the largest count
  // is accepted with a full piece, though it only waits for the others.
  EXPECT_EQ(r.push(std::string("\x01", 1)).value().value_or("?"), "");
  EXPECT_TRUE(r.push(chunk(1, 512, 513, std::string(kPieceData, 'x'))));
}

TEST(Chunks, ThirtyThirdPartialIsRefusedUntilTheOldOnesExpire) {
  FakeClock clock;
  BtReassembler r(clock);
  for (uint32_t id = 0; id < 32; id++) ASSERT_TRUE(r.push(chunk(id, 0, 2, "a")));
  clock.advance(59s);
  auto refused = r.push(chunk(100, 0, 2, "a"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "too many partial messages");
  // A known id still makes progress while the table is full.
  EXPECT_TRUE(r.push(chunk(5, 1, 2, "b")).value().has_value());
  ASSERT_TRUE(r.push(chunk(100, 0, 2, "a")));  // id 5 completed and left a place
  EXPECT_FALSE(r.push(chunk(101, 0, 2, "a")));
  // The first pieces are now 60.001 s old. At exactly 60 s they would survive, since push() drops
  // only what is older than the lifetime.
  clock.advance(1s + 1ms);
  ASSERT_TRUE(r.push(chunk(101, 0, 2, "a")));
  // The expired first pieces are gone: a second piece alone does not complete them.
  EXPECT_FALSE(r.push(chunk(0, 1, 2, "b")).value().has_value());
}

TEST(Chunks, PiecesAddingUpPastTheLargestMessageAreRefused) {
  BtReassembler r(systemClock());
  // 512 full pieces hold 8,381,952 bytes, still within kMaxMessage. Another full one has a valid
  // header but brings the sum to 8,398,323, so only the running total can refuse it.
  for (uint32_t i = 0; i < 512; i++) ASSERT_TRUE(r.push(chunk(1, i, 513, std::string(kPieceData, 'x'))));
  auto got = r.push(chunk(1, 512, 513, std::string(kPieceData, 'x')));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(frameSizeOutOfRange()));
  // The partial message is gone: its pieces start over.
  EXPECT_FALSE(r.push(chunk(1, 0, 2, "a")).value().has_value());
}

}  // namespace
}  // namespace velmora::nearby
