#include "platform/frozen_pages.h"

#include <algorithm>

#include "platform/win32/socket.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

// Plain sends: Winsock copies the bytes before send returns, so nothing is lent.
class CopyingSender final : public FrozenSender {
 public:
  Status send(intptr_t socket, std::string_view before, std::span<const std::string_view> frozen,
              std::string_view after) override {
    auto s = static_cast<SOCKET>(socket);
    if (auto st = sendAll(s, before); !st) return st;
    for (std::string_view piece : frozen) {
      if (auto st = sendAll(s, piece); !st) return st;
    }
    return sendAll(s, after);
  }

 private:
  static Status sendAll(SOCKET s, std::string_view left) {
    while (!left.empty()) {
      int sent = ::send(s, left.data(), static_cast<int>(std::min<size_t>(left.size(), 1u << 30)), 0);
      if (sent < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        if (auto ready = waitSocket(s, true, std::nullopt); !ready) return ready;
        continue;
      }
      if (sent < 0) return fail(lastWsaError("send"));
      left.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
  }
};

}  // namespace

FrozenBlock::FrozenBlock(size_t capacity)
    : data_(new char[std::max<size_t>(capacity, 1)]), capacity_(capacity), mapped_(capacity) {}

FrozenBlock::~FrozenBlock() { delete[] data_; }

std::unique_ptr<FrozenSender> newFrozenSender() { return std::make_unique<CopyingSender>(); }

}  // namespace velmora::platform
