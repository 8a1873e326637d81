#include "platform/send_now.h"

#include <winsock2.h>

#include <algorithm>
#include <array>

#include "platform/win32/win_error.h"

namespace velmora::platform {

// What one buffer of a call may hold.
constexpr size_t kMaxPart = 1u << 30;

Result<size_t> sendNow(intptr_t nativeSocket, std::span<const std::string_view> parts) {
  std::array<WSABUF, 64> bufs;
  size_t count = std::min(parts.size(), bufs.size());
  for (size_t i = 0; i < count; i++) {
    bufs[i].buf = const_cast<char*>(parts[i].data());
    bufs[i].len = static_cast<ULONG>(std::min<size_t>(parts[i].size(), kMaxPart));
    if (parts[i].size() > kMaxPart) count = i + 1;  // the rest of it must go before what follows
  }
  DWORD sent = 0;
  if (::WSASend(static_cast<SOCKET>(nativeSocket), bufs.data(), static_cast<DWORD>(count), &sent, 0, nullptr,
                nullptr) == 0)
    return static_cast<size_t>(sent);
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return size_t{0};
  return fail(lastWsaError("send"));
}

}  // namespace velmora::platform
