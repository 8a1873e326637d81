#include "launcher/nearby/frames.h"

#include <fmt/format.h>

#include "base/coding.h"

namespace velmora::nearby {
namespace {

const Error& unexpectedEnd() {
  static const Error e("unexpected end of stream", ErrorKind::kClosed);
  return e;
}

// cleanEnd: what an end before the first byte means.
Status readExactly(platform::Stream& in, char* buf, size_t n, const Error& cleanEnd) {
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
  if (n > limit) return failWrap(frameSizeOutOfRange().text(), Error(std::to_string(n), ErrorKind::kInvalid));
  std::string payload(n, '\0');
  if (auto st = readExactly(in, payload.data(), n, unexpectedEnd()); !st) return fail(st.error());
  return payload;
}

Result<std::vector<std::string>> btEncode(std::string_view message, uint32_t id) {
  if (message.size() > kMaxMessage) return fail(frameSizeOutOfRange());
  std::vector<std::string> out;
  if (message.size() + 1 <= kMaxChunkRecord) {
    std::string rec(1, '\x01');
    rec += message;
    out.push_back(std::move(rec));
    return out;
  }
  auto total = static_cast<uint32_t>((message.size() + kPieceData - 1) / kPieceData);
  out.reserve(total);
  for (uint32_t i = 0; i < total; i++) {
    std::string_view piece = message.substr(size_t{i} * kPieceData, kPieceData);
    std::string rec;
    rec.reserve(kChunkHeader + piece.size());
    rec += '\x02';
    putBE32(rec, id);
    putBE32(rec, i);
    putBE32(rec, total);
    rec += piece;
    out.push_back(std::move(rec));
  }
  return out;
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
  std::erase_if(partials_, [&](const auto& p) { return now - p.second.start > kPartialLifetime; });
  auto it = partials_.find(id);
  if (it == partials_.end() && partials_.size() >= kMaxPartials) return fail("too many partial messages");
  if (it == partials_.end() || it->second.pieces.size() != total) {
    Partial fresh;
    fresh.pieces.resize(total);
    fresh.start = now;
    it = partials_.insert_or_assign(id, std::move(fresh)).first;
  }
  Partial& p = it->second;
  auto& slot = p.pieces[index];
  if (!slot) {
    slot.emplace(data);
    p.have++;
    p.size += data.size();
  }
  if (p.size > kMaxMessage) {
    partials_.erase(it);
    return fail(frameSizeOutOfRange());
  }
  if (p.have < total) return std::optional<std::string>();
  std::string message;
  message.reserve(p.size);
  for (auto& piece : p.pieces) {
    message += *piece;
    piece.reset();  // keeps the peak near one copy of the message
  }
  partials_.erase(it);
  return std::optional<std::string>(std::move(message));
}

}  // namespace velmora::nearby
