/*
 * Joins the two 32-bit halves into one tick count, moves the epoch to 1970 and casts to the system
 * clock's duration.
 */
#pragma once
// A FILETIME (100 ns ticks since 1601) as a system clock time.

#include <chrono>
#include <cstdint>

#include "platform/win32/win_api.h"

namespace velmora::platform {

inline std::chrono::system_clock::time_point fromFileTime(const FILETIME& ft) {
  constexpr uint64_t kTicksTo1970 = 116444736000000000ULL;
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // For a time before 1970 the unsigned subtraction wraps and the cast makes it negative: one tick
  // earlier gives -1, or 100 ns before the epoch.
  auto since1970 =
      std::chrono::duration<int64_t, std::ratio<1, 10000000>>(static_cast<int64_t>(ticks - kTicksTo1970));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

}  // namespace velmora::platform
