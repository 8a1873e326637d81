#pragma once
// Memory for bytes that never change once written, and a send of them that need not copy.
// Where the system can (Linux), the send lends the pages to the kernel (vmsplice into a
// pipe, then splice to the socket) instead of copying them, and the kernel goes on reading
// them until the peer has received them, long after the call returned. So a block is never
// reused: each one is mapped fresh and unmapped when dropped (the kernel keeps what it still
// reads), and bytes handed to a send are never written again; bytes after them in the same
// block may still be written. Elsewhere there is no sender, and the bytes are written as
// any others.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

class FrozenBlock {
 public:
  // At least capacity bytes of fresh memory; throws std::bad_alloc when there is none.
  explicit FrozenBlock(size_t capacity);
  ~FrozenBlock();
  FrozenBlock(const FrozenBlock&) = delete;
  FrozenBlock& operator=(const FrozenBlock&) = delete;

  // Has the system back every page now, so the first writes into the block do not wait
  // for the pages to be found and cleared: for a thread that prepares blocks ahead.
  void prefault() {
    for (size_t at = 0; at < capacity_; at += 4096) reinterpret_cast<volatile char*>(data_)[at] = 0;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_;
  size_t capacity_;
  size_t mapped_;  // what the system gave, from data_ on
};

// One connection's sender. Not thread-safe: one writer owns it.
class FrozenSender {
 public:
  virtual ~FrozenSender() = default;
  // Sends before (copied), the bytes of frozen (which lie in FrozenBlocks and are never
  // written again), then after (copied), in order, to the socket (its native handle),
  // blocking until all is handed to the system. Fails when the peer is gone or the socket
  // was shut down; the sender is of no further use then.
  virtual Status send(intptr_t socket, std::string_view before, std::span<const std::string_view> frozen,
                      std::string_view after) = 0;
};

// nullptr where the system cannot lend pages (Windows): the caller writes them as usual.
std::unique_ptr<FrozenSender> newFrozenSender();

// The most frozen bytes a send passes on in one go (what the kernel's pipe between the pages
// and the socket holds, less the pages a chunk's framing and an unaligned start take): a
// larger send costs a second pass of calls.
inline constexpr size_t kFrozenSendAtOnce = (1u << 20) - 3 * 4096;

}  // namespace velmora::platform
