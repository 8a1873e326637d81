#include "platform/frozen_pages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/posix/no_sigpipe.h"
#include "platform/posix/posix_error.h"

namespace velmora::platform {
namespace {

constexpr size_t kPage = 4096;
// Blocks from half a huge page on are mapped in huge pages where the system grants them:
// one fault and one clearing per 2 MiB instead of 512 small ones.
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kHugeFrom = kHugePage / 2;
// What the pipe between the pages and the socket holds, so one splice moves this much.
constexpr int kPipeBytes = 1 << 20;
static_assert(kFrozenSendAtOnce + 3 * kPage <= kPipeBytes);

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Waits until the socket takes more; a shut-down socket reports ready, and the next
// splice fails.
Status waitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, -1) < 0 && errno != EINTR) return fail(posixError("poll", errno));
  return {};
}

class SpliceSender final : public FrozenSender {
 public:
  ~SpliceSender() override {
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

  Status send(intptr_t socket, std::string_view before, std::span<const std::string_view> frozen,
              std::string_view after) override {
    blockSigpipeInThisThread();
    out_ = static_cast<int>(socket);
    if (pipe_[0] < 0) {
      if (::pipe2(pipe_.data(), O_NONBLOCK | O_CLOEXEC) != 0) return fail(posixError("pipe", errno));
      (void)::fcntl(pipe_[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only costs more calls
    }
    if (auto st = copyIn(before); !st) return st;
    if (auto st = lendIn(frozen); !st) return st;
    if (auto st = copyIn(after); !st) return st;
    return drain();
  }

 private:
  // The pipe is full (or the end is reached): everything in it goes to the socket.
  Status drain() {
    while (inPipe_ > 0) {
      ssize_t n = ::splice(pipe_[0], nullptr, out_, nullptr, inPipe_, SPLICE_F_MOVE);
      if (n > 0) {
        inPipe_ -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        if (auto st = waitWritable(out_); !st) return st;
      } else if (n < 0 && errno != EINTR) {
        return fail(posixError("splice", errno));
      }
    }
    return {};
  }

  Status copyIn(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::write(pipe_[1], s.data(), s.size());
      if (n > 0) {
        s.remove_prefix(static_cast<size_t>(n));
        inPipe_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        if (auto st = drain(); !st) return st;
      } else if (n < 0 && errno != EINTR) {
        return fail(posixError("pipe write", errno));
      }
    }
    return {};
  }

  // The pages themselves go into the pipe, as many pieces per call as it takes.
  Status lendIn(std::span<const std::string_view> pieces) {
    std::array<iovec, 64> iov;
    size_t next = 0, skip = 0;  // the first piece not yet lent, and how much of it is
    while (next < pieces.size()) {
      size_t count = 0;
      for (size_t i = next; i < pieces.size() && count < iov.size(); i++) {
        std::string_view p = pieces[i].substr(i == next ? skip : 0);
        if (!p.empty()) iov[count++] = iovec{const_cast<char*>(p.data()), p.size()};
      }
      if (count == 0) break;
      ssize_t n = ::vmsplice(pipe_[1], iov.data(), count, SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EAGAIN) {
        if (auto st = drain(); !st) return st;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(posixError("vmsplice", errno));
      inPipe_ += static_cast<size_t>(n);
      for (auto left = static_cast<size_t>(n); left > 0;) {
        size_t rest = pieces[next].size() - skip;
        if (left < rest) {
          skip += left;
          break;
        }
        left -= rest;
        next++;
        skip = 0;
      }
      while (next < pieces.size() && pieces[next].size() == skip) {
        next++;
        skip = 0;
      }
    }
    return {};
  }

  std::array<int, 2> pipe_{-1, -1};
  int out_ = -1;
  size_t inPipe_ = 0;
};

}  // namespace

FrozenBlock::FrozenBlock(size_t capacity) {
  bool huge = capacity >= kHugeFrom;
  size_t size = roundUp(std::max<size_t>(capacity, 1), huge ? kHugePage : kPage);
  // A huge page must start on a 2 MiB boundary: map one more and give back the edges.
  size_t extra = huge ? kHugePage : 0;
  void* at = ::mmap(nullptr, size + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  auto* raw = static_cast<char*>(at);
  data_ = raw;
  if (huge) {
    data_ = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(raw), kHugePage));
    if (data_ > raw) ::munmap(raw, static_cast<size_t>(data_ - raw));
    if (char* end = data_ + size; end < raw + size + extra)
      ::munmap(end, static_cast<size_t>(raw + size + extra - end));
    (void)::madvise(data_, size, MADV_HUGEPAGE);
  }
  capacity_ = mapped_ = size;
}

FrozenBlock::~FrozenBlock() { ::munmap(data_, mapped_); }

std::unique_ptr<FrozenSender> newFrozenSender() { return std::make_unique<SpliceSender>(); }

}  // namespace velmora::platform
