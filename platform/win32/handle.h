/*
 * Ownership moves between objects by emptying the source, so one object at a time closes the
 * handle. Copying is deleted because two owners would close it twice.
 */
#pragma once
// An owned kernel handle, closed once. Both of Windows's "no handle" values count as empty.

#include <utility>

#include "platform/win32/win_api.h"

namespace velmora::platform {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this check a self-move would close the handle and then hold nothing.
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  // Empties the object without closing; the caller must close the result.
  HANDLE release() { return std::exchange(h_, nullptr); }
  // h must not be the handle already held, which would be closed and then kept.
  void reset(HANDLE h = nullptr) {
    if (*this) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace velmora::platform
