#pragma once
// How messages are delimited on a mesh stream. Frames: a 4-byte big-endian length and the
// payload. Chunk records (the frame payloads of Bluetooth feed links): 0x01 and a whole
// message, or 0x02, message id, piece index, piece count (each 4 bytes, big-endian) and up
// to 16,371 bytes of one piece of a message of up to 8 MiB.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "platform/bluetooth.h"

namespace velmora::nearby {

inline constexpr size_t kMaxChunkRecord = 16384;
inline constexpr size_t kChunkHeader = 13;
inline constexpr size_t kPieceData = kMaxChunkRecord - kChunkHeader;  // 16,371
inline constexpr size_t kMaxMessage = 8388608;
inline constexpr uint32_t kMaxPieces = 513;  // ceil(kMaxMessage / kPieceData)
inline constexpr std::chrono::seconds kPartialLifetime{60};
inline constexpr size_t kMaxPartials = 32;
inline constexpr size_t kChatFrameLimit = 16777216;
inline constexpr size_t kHandshakeFrameLimit = 16384;

// The sentinel of every size refusal; test with Error::is.
const Error& frameSizeOutOfRange();
// The stream ended cleanly between two frames (the peer closed the link); kClosed.
const Error& endOfStream();

// One write of length and payload; a payload over limit is refused and nothing is written.
Status writeFrame(platform::Stream& out, std::string_view payload, size_t limit);
// Exactly one frame. A length over limit fails before any payload is read, with the
// sentinel wrapped as "frame size out of range: n". A stream that ends before the first
// byte gives endOfStream(), one that ends inside a frame kClosed "unexpected end of stream",
// a failing stream its own error.
Result<std::string> readFrame(platform::Stream& in, size_t limit);

// The chunk records of one message.
Result<std::vector<std::string>> btEncode(std::string_view message, uint32_t id);

// Puts the pieces of one link's messages back together. Partial messages live 60 s from
// their first piece, at most 32 at once. Thread-safe.
class BtReassembler {
 public:
  explicit BtReassembler(const Clock& clock) : clock_(clock) {}
  // A complete message, nothing while pieces are missing, or the error that should end
  // the link.
  Result<std::optional<std::string>> push(std::string_view record);

 private:
  struct Partial {
    std::vector<std::optional<std::string>> pieces;
    uint32_t have = 0;
    size_t size = 0;
    Clock::Time start;
  };
  const Clock& clock_;
  Mutex mu_;
  std::map<uint32_t, Partial> partials_ GUARDED_BY(mu_);
};

}  // namespace velmora::nearby
