/*
 * Turns messages into length-prefixed frames and back. writeFrame and readFrame handle one frame
 * per call, while FrameReader takes many frames per read through its own buffer. For Bluetooth,
 * BtFrames cuts a message into chunk records, each already inside a frame; on the other side
 * FrameReader::next() strips the length and BtReassembler::push() joins the records by message id.
 * Lengths and piece counts that come from the peer are checked before memory is sized from them.
 */
#include "launcher/nearby/frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/base64.h"
#include "base/coding.h"

namespace velmora::nearby {
namespace {

const Error& unexpectedEnd() {
  static const Error e("unexpected end of stream", ErrorKind::kClosed);
  return e;
}

// cleanEnd: what an end before the first byte means.
Status readExactly(platform::Stream& in, char* buf, size_t n, const Error& cleanEnd) {
  // With n of 0 the loop is skipped, so an empty payload succeeds even where the stream has ended.
  for (size_t read = 0; read < n;) {
    auto got = in.read(std::span<char>(buf, n - read));
    if (!got) return fail(got.error());
    if (*got == 0) return fail(read == 0 ? cleanEnd : unexpectedEnd());
    buf += *got;
    read += *got;
  }
  return {};
}

}  // namespace

const Error& endOfStream() {
  static const Error e("end of stream", ErrorKind::kClosed);
  return e;
}

const Error& frameSizeOutOfRange() {
  static const Error e("frame size out of range", ErrorKind::kInvalid);
  return e;
}

Status writeFrame(platform::Stream& out, std::string_view payload, size_t limit) {
  if (payload.size() > limit || payload.size() > UINT32_MAX) return fail(frameSizeOutOfRange());
  std::string frame;
  frame.reserve(4 + payload.size());
  putBE32(frame, static_cast<uint32_t>(payload.size()));
  frame += payload;
  return out.write(frame);
}

Result<std::string> readFrame(platform::Stream& in, size_t limit) {
  char prefix[4];
  if (auto st = readExactly(in, prefix, sizeof prefix, endOfStream()); !st) return fail(st.error());
  uint32_t n = getBE32(std::string_view(prefix, 4), 0);
  // The peer chooses n, so it is compared with limit before a string of that size is allocated.
  if (n > limit) return failWrap(frameSizeOutOfRange().text(), Error(std::to_string(n), ErrorKind::kInvalid));
  std::string payload(n, '\0');
  if (auto st = readExactly(in, payload.data(), n, unexpectedEnd()); !st) return fail(st.error());
  return payload;
}

// A message of up to 16,383 bytes fits one record behind its type byte; a longer one is cut into
// pieces. A refused size leaves the previous frames and count as they were.
template <class Fill>
Status BtFrames::layout(size_t size, uint32_t id, Fill fill) {
  if (size > kMaxMessage) return fail(frameSizeOutOfRange());
  // Resized, not cleared: a reused buffer of the same size is written over unfilled.
  if (size + 1 <= kMaxChunkRecord) {
    buf_.resize(4 + 1 + size);
    setBE32(buf_, 0, static_cast<uint32_t>(size + 1));
    buf_[4] = '\x01';
    fill(0, std::span<char>(buf_).subspan(5));
    count_ = 1;
    return {};
  }
  // Rounds up: 16,384 bytes give 2 pieces, of 16,371 and 13 bytes, and the buffer becomes 16,384 +
  // 2 * 17 = 16,418 bytes.
  auto total = static_cast<uint32_t>((size + kPieceData - 1) / kPieceData);
  buf_.resize(size + size_t{total} * (4 + kChunkHeader));
  size_t o = 0;
  for (uint32_t i = 0; i < total; i++) {
    size_t at = size_t{i} * kPieceData, n = std::min(kPieceData, size - at);
    setBE32(buf_, o, static_cast<uint32_t>(kChunkHeader + n));
    buf_[o + 4] = '\x02';
    setBE32(buf_, o + 5, id);
    setBE32(buf_, o + 9, i);
    setBE32(buf_, o + 13, total);
    fill(at, std::span<char>(buf_).subspan(o + 4 + kChunkHeader, n));
    o += 4 + kChunkHeader + n;
  }
  count_ = total;
  return {};
}

Status BtFrames::encode(std::string_view message, uint32_t id) {
  return layout(message.size(), id, [message](size_t at, std::span<char> out) {
    std::copy_n(message.data() + at, out.size(), out.data());
  });
}

Status BtFrames::encodeBase64(std::string_view prefix, std::string_view data, uint32_t id) {
  return layout(prefix.size() + crypto::base64Size(data.size()), id, [&](size_t at, std::span<char> out) {
    // A piece can start in the prefix and go on in the Base64 text. With a 1-byte prefix the first
    // of several pieces takes it and 16,370 characters, so the next one starts in the middle of a
    // group of four.
    if (at < prefix.size()) {
      size_t n = std::min(out.size(), prefix.size() - at);
      std::copy_n(prefix.data() + at, n, out.data());
      out = out.subspan(n);
      at += n;
    }
    crypto::base64EncodeRange(out, data, at - prefix.size());
  });
}

// The view points into buf_, so the next encode invalidates it. from must be below count(), while
// to may lie past it, which lets callers step in fixed batches.
std::string_view BtFrames::frames(size_t from, size_t to) const {
  // Every frame but the last of a message is full.
  constexpr size_t kFull = 4 + kMaxChunkRecord;
  size_t end = to >= count_ ? buf_.size() : to * kFull;
  return std::string_view(buf_).substr(from * kFull, end - from * kFull);
}

Result<std::vector<std::string>> btEncode(std::string_view message, uint32_t id) {
  BtFrames frames;
  if (auto st = frames.encode(message, id); !st) return fail(st.error());
  std::vector<std::string> out;
  out.reserve(frames.count());
  for (size_t i = 0; i < frames.count(); i++) out.emplace_back(frames.frames(i, i + 1).substr(4));
  return out;
}

FrameReader::FrameReader(platform::Stream& in, size_t limit)
    : in_(in), limit_(limit), buf_(std::max<size_t>(limit + 4, 128 * 1024), '\0') {}

Status FrameReader::fill(size_t n, const Error& cleanEnd) {
  if (end_ - start_ >= n) return {};
  // Moves the unread bytes only when the space from start_ on is too short for n. This can
  // overwrite the payload returned last, hence its short validity.
  if (buf_.size() - start_ < n) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ - start_ < n) {
    // Asks for all the free space, not just n. The move above guarantees that some is left, so a
    // count of 0 never comes from a full buffer.
    auto got = in_.read(std::span<char>(buf_).subspan(end_));
    if (!got) return fail(got.error());
    if (*got == 0) return fail(end_ == start_ ? cleanEnd : unexpectedEnd());
    end_ += *got;
  }
  return {};
}

Result<std::string_view> FrameReader::next() {
  if (auto st = fill(4, endOfStream()); !st) return fail(st.error());
  uint32_t n = getBE32(std::string_view(buf_).substr(start_, 4), 0);
  // start_ is still at the length, so calling again after this refusal gives the same error.
  if (n > limit_)
    return failWrap(frameSizeOutOfRange().text(), Error(std::to_string(n), ErrorKind::kInvalid));
  start_ += 4;
  if (auto st = fill(n, unexpectedEnd()); !st) return fail(st.error());
  std::string_view payload = std::string_view(buf_).substr(start_, n);
  start_ += n;
  return payload;
}

Result<std::optional<std::string>> BtReassembler::push(std::string_view record) {
  if (record.empty()) return fail("empty frame");
  auto type = static_cast<unsigned char>(record[0]);
  if (type == 0x01) return std::optional<std::string>(std::string(record.substr(1)));
  if (type != 0x02) return fail(fmt::format("unknown frame type {}", type));
  if (record.size() < kChunkHeader) return fail("short chunk");
  uint32_t id = getBE32(record, 1);
  uint32_t index = getBE32(record, 5);
  uint32_t total = getBE32(record, 9);
  std::string_view data = record.substr(kChunkHeader);
  if (total == 0 || total > kMaxPieces || index >= total || data.size() > kPieceData) {
    return fail("bad chunk header");
  }

  MutexLock lock(mu_);
  Clock::Time now = clock_.now();
  // Expiry runs before the limit is checked, so that stale partials free their places for a new
  // id.
  std::erase_if(partials_, [&](const auto& p) { return now - p.second.start > kPartialLifetime; });
  auto it = partials_.find(id);
  if (it == partials_.end() && partials_.size() >= kMaxPartials) return fail("too many partial messages");
  // A known id with another total is taken as a new message: the pieces held so far are dropped
  // and the lifetime starts again.
  if (it == partials_.end() || it->second.total != total) {
    Partial fresh;
    fresh.joined = std::move(spare_);
    fresh.joined.clear();
    fresh.total = total;
    fresh.start = now;
    it = partials_.insert_or_assign(id, std::move(fresh)).first;
  }
  Partial& p = it->second;
  if (index < p.next || p.early.contains(index)) return std::optional<std::string>();  // a repeat
  p.size += data.size();
  // The header checks alone would let through 513 full pieces, 8,398,323 bytes, so the sum is
  // checked too. Repeats have returned above and are not counted.
  if (p.size > kMaxMessage) {
    partials_.erase(it);
    return fail(frameSizeOutOfRange());
  }
  if (index != p.next) {
    p.early.emplace(index, data);
    return std::optional<std::string>();
  }
  if (p.next == 0 && total > 1) p.joined.reserve(size_t{total} * kPieceData);
  p.joined += data;
  p.next++;
  // Of 4 pieces coming as 0, 2, 3, 1, the last one makes next 2, and the loop then appends 2 and 3
  // from early. It stops at the first gap.
  for (auto e = p.early.begin(); e != p.early.end() && e->first == p.next; e = p.early.erase(e)) {
    p.joined += e->second;
    p.next++;
  }
  if (p.next < total) return std::optional<std::string>();
  std::string message = std::move(p.joined);
  partials_.erase(it);
  return std::optional<std::string>(std::move(message));
}

void BtReassembler::recycle(std::string&& message) {
  MutexLock lock(mu_);
  if (message.capacity() > spare_.capacity()) spare_ = std::move(message);
}

}  // namespace velmora::nearby
