#pragma once
// Alignment of PE sections and resource blobs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::brand::pe {

inline void padTo(std::string& b, size_t alignment) {
  b.append((alignment - b.size() % alignment) % alignment, '\0');
}

constexpr uint64_t alignUp(uint64_t v, uint64_t alignment) {
  return alignment == 0 ? v : (v + alignment - 1) / alignment * alignment;
}

}  // namespace velmora::brand::pe
