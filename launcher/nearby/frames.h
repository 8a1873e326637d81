#pragma once
// How messages are delimited on a mesh stream. Frames: a 4-byte big-endian length and the
// payload. Chunk records (the frame payloads of Bluetooth feed links): 0x01 and a whole
// message, or 0x02, message id, piece index, piece count (each 4 bytes, big-endian) and up
// to 16,371 bytes of one piece of a message of up to 8 MiB.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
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

// The frames (length and chunk record) of one message, built in one buffer that is reused
// from message to message: a link's large messages then cost no fresh pages.
class BtFrames {
 public:
  // Fails for a message over kMaxMessage.
  Status encode(std::string_view message, uint32_t id);
  // The same for the message prefix ‖ Base64(data), whose text is written straight into
  // the frames: a sealed message goes out without being put together first.
  Status encodeBase64(std::string_view prefix, std::string_view data, uint32_t id);
  size_t count() const { return count_; }
  // Frames [from, to) as they go on the stream.
  std::string_view frames(size_t from, size_t to) const;

 private:
  // Lays out the frames of a message of size bytes; fill(at, out) writes the message's
  // bytes [at, at + out.size()) into out.
  template <class Fill>
  Status layout(size_t size, uint32_t id, Fill fill);
  std::string buf_;
  size_t count_ = 0;
};
// Frames per stream write: a few, so one write still ends well within a slow radio's write
// deadline.
inline constexpr size_t kFramesPerWrite = 8;

// The chunk records of one message.
Result<std::vector<std::string>> btEncode(std::string_view message, uint32_t id);

// Reads frames through one reused buffer, many frames per stream read. The only reader of
// its stream.
class FrameReader {
 public:
  FrameReader(platform::Stream& in, size_t limit);
  // As readFrame; the payload stays valid until the next call.
  Result<std::string_view> next();

 private:
  // At least n unread bytes in the buffer; cleanEnd when the stream ends before any.
  Status fill(size_t n, const Error& cleanEnd);
  platform::Stream& in_;
  const size_t limit_;
  std::string buf_;
  size_t start_ = 0, end_ = 0;
};

// Puts the pieces of one link's messages back together. Partial messages live 60 s from
// their first piece, at most 32 at once. Thread-safe.
class BtReassembler {
 public:
  explicit BtReassembler(const Clock& clock) : clock_(clock) {}
  // A complete message, nothing while pieces are missing, or the error that should end
  // the link.
  Result<std::optional<std::string>> push(std::string_view record);
  // Hands a finished message back, so the next one is put together in its pages.
  void recycle(std::string&& message);

 private:
  // Pieces in order are appended to joined as they come; one that comes early waits in
  // early until its turn.
  struct Partial {
    std::string joined;
    uint32_t next = 0;
    std::map<uint32_t, std::string> early;
    uint32_t total = 0;
    size_t size = 0;
    Clock::Time start;
  };
  const Clock& clock_;
  Mutex mu_;
  std::map<uint32_t, Partial> partials_ GUARDED_BY(mu_);
  std::string spare_ GUARDED_BY(mu_);
};

}  // namespace velmora::nearby
