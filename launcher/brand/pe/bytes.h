#pragma once
// Little-endian reads and writes over byte strings. Readers check bounds with fits() first;
// the accessors themselves do not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::brand::pe {

inline bool fits(std::string_view b, uint64_t offset, uint64_t length) {
  return offset <= b.size() && length <= b.size() - offset;
}

inline uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

inline uint32_t get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(get16(b, at)) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}

inline void set16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline void set32(std::string& b, size_t at, uint32_t v) {
  set16(b, at, static_cast<uint16_t>(v & 0xffff));
  set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

inline void put16(std::string& b, uint16_t v) {
  b.append(2, '\0');
  set16(b, b.size() - 2, v);
}

inline void put32(std::string& b, uint32_t v) {
  b.append(4, '\0');
  set32(b, b.size() - 4, v);
}

inline void padTo(std::string& b, size_t alignment) {
  b.append((alignment - b.size() % alignment) % alignment, '\0');
}

constexpr uint64_t alignUp(uint64_t v, uint64_t alignment) {
  return alignment == 0 ? v : (v + alignment - 1) / alignment * alignment;
}

}  // namespace velmora::brand::pe
