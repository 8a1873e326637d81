// Feed-link bytes as a peer sends them: frames read off the stream, each pushed into the
// chunk reassembler, with time moving on between frames.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/clock.h"
#include "launcher/nearby/frames.h"

namespace {

class BytesStream final : public velmora::platform::Stream {
 public:
  BytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  velmora::Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), size_ - at_);
    std::memcpy(buf.data(), data_ + at_, n);
    at_ += n;
    return n;
  }
  velmora::Status write(std::string_view) override { return {}; }
  void close() override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  FakeClock clock;
  nearby::BtReassembler reassembler(clock);
  BytesStream in(data, size);
  for (;;) {
    auto frame = nearby::readFrame(in, nearby::kMaxChunkRecord);
    if (!frame) break;
    (void)reassembler.push(*frame);
    clock.advance(std::chrono::seconds(frame->size() % 7 * 10));
  }
  return 0;
}
