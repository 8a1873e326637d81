#pragma once
// A minimal protocol-buffer walker: enough to read a few fields of the dish's answer without
// its schema. Pure functions over bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora::starlink {

inline constexpr int kWireVarint = 0;
inline constexpr int kWireFixed64 = 1;
inline constexpr int kWireBytes = 2;
inline constexpr int kWireFixed32 = 5;

// value: the varint's own bytes (type 0), 8 or 4 bytes (types 1, 5), or the payload (type 2).
using FieldVisitor = std::function<void(uint64_t field, int wireType, std::string_view value)>;

// Visits every field in order. False when the bytes are malformed (a varint longer than 10
// bytes, a truncated value, a length past the end, another wire type); the fields before
// the fault have been visited.
bool pbFields(std::string_view data, const FieldVisitor& visit);

// The varint at the start of bytes and its length; nullopt when it is longer than 10 bytes,
// overflows 64 bits or is cut off.
std::optional<std::pair<uint64_t, size_t>> readVarint(std::string_view bytes);

}  // namespace velmora::starlink
