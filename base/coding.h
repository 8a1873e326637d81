#pragma once
// Fixed-width integers in little- and big-endian byte order, over byte strings.
//
// Two ways to read. Formats with fixed records check a whole record with fits() and then
// read its fields by offset (getLE32(b, at)); an offset the check missed throws
// std::out_of_range instead of reading past the bytes. Streams of fields use ByteReader,
// which consumes from the front and reports a short input as nullopt. Writers append
// (putBE32) or overwrite in place (setLE32, same bounds rule as the offset reads).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// Whether length bytes from offset lie inside bytes; safe against overflow.
constexpr bool fits(std::string_view bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

namespace coding_internal {

inline void check(std::string_view bytes, uint64_t at, uint64_t width) {
  if (!fits(bytes, at, width)) {
    throw std::out_of_range("byte offset " + std::to_string(at) + " + " + std::to_string(width) +
                            " past the end (" + std::to_string(bytes.size()) + " bytes)");
  }
}

template <class T, bool kBig>
T load(std::string_view b, size_t at) {
  check(b, at, sizeof(T));
  T v = 0;
  for (size_t i = 0; i < sizeof(T); i++) {
    const size_t shift = 8 * (kBig ? sizeof(T) - 1 - i : i);
    v = static_cast<T>(v | static_cast<T>(static_cast<uint8_t>(b[at + i])) << shift);
  }
  return v;
}

template <class T, bool kBig>
void store(char* p, T v) {
  for (size_t i = 0; i < sizeof(T); i++) {
    const size_t shift = 8 * (kBig ? sizeof(T) - 1 - i : i);
    p[i] = static_cast<char>(static_cast<uint8_t>(v >> shift));
  }
}

template <class T, bool kBig>
void set(std::string& b, size_t at, T v) {
  check(b, at, sizeof(T));
  store<T, kBig>(b.data() + at, v);
}

template <class T, bool kBig>
void put(std::string& b, T v) {
  char bytes[sizeof(T)];
  store<T, kBig>(bytes, v);
  b.append(bytes, sizeof(T));
}

}  // namespace coding_internal

inline uint16_t getLE16(std::string_view b, size_t at) {
  return coding_internal::load<uint16_t, false>(b, at);
}
inline uint32_t getLE32(std::string_view b, size_t at) {
  return coding_internal::load<uint32_t, false>(b, at);
}
inline uint64_t getLE64(std::string_view b, size_t at) {
  return coding_internal::load<uint64_t, false>(b, at);
}
inline uint16_t getBE16(std::string_view b, size_t at) {
  return coding_internal::load<uint16_t, true>(b, at);
}
inline uint32_t getBE32(std::string_view b, size_t at) {
  return coding_internal::load<uint32_t, true>(b, at);
}
inline uint64_t getBE64(std::string_view b, size_t at) {
  return coding_internal::load<uint64_t, true>(b, at);
}

inline void setLE16(std::string& b, size_t at, uint16_t v) {
  coding_internal::set<uint16_t, false>(b, at, v);
}
inline void setLE32(std::string& b, size_t at, uint32_t v) {
  coding_internal::set<uint32_t, false>(b, at, v);
}
inline void setBE32(std::string& b, size_t at, uint32_t v) { coding_internal::set<uint32_t, true>(b, at, v); }

inline void putLE16(std::string& b, uint16_t v) { coding_internal::put<uint16_t, false>(b, v); }
inline void putLE32(std::string& b, uint32_t v) { coding_internal::put<uint32_t, false>(b, v); }
inline void putLE64(std::string& b, uint64_t v) { coding_internal::put<uint64_t, false>(b, v); }
inline void putBE16(std::string& b, uint16_t v) { coding_internal::put<uint16_t, true>(b, v); }
inline void putBE32(std::string& b, uint32_t v) { coding_internal::put<uint32_t, true>(b, v); }
inline void putBE64(std::string& b, uint64_t v) { coding_internal::put<uint64_t, true>(b, v); }

// Reads fields from the front of a byte string. Every read checks the bytes left first and
// consumes nothing when they are too few. Not thread-safe; it views bytes it does not own.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : rest_(bytes) {}

  std::optional<uint8_t> u8() {
    if (rest_.empty()) return std::nullopt;
    auto v = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return v;
  }
  std::optional<uint16_t> le16() { return take<uint16_t, false>(); }
  std::optional<uint32_t> le32() { return take<uint32_t, false>(); }
  std::optional<uint64_t> le64() { return take<uint64_t, false>(); }
  std::optional<uint16_t> be16() { return take<uint16_t, true>(); }
  std::optional<uint32_t> be32() { return take<uint32_t, true>(); }
  std::optional<uint64_t> be64() { return take<uint64_t, true>(); }
  // The next n bytes; nullopt when fewer are left.
  std::optional<std::string_view> bytes(size_t n) {
    if (n > rest_.size()) return std::nullopt;
    std::string_view v = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return v;
  }

  std::string_view rest() const { return rest_; }
  size_t left() const { return rest_.size(); }

 private:
  template <class T, bool kBig>
  std::optional<T> take() {
    if (rest_.size() < sizeof(T)) return std::nullopt;
    T v = coding_internal::load<T, kBig>(rest_, 0);
    rest_.remove_prefix(sizeof(T));
    return v;
  }

  std::string_view rest_;
};

}  // namespace velmora
