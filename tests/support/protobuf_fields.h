/*
 * Builds protocol-buffer bytes by hand: small writers for varint, float and length-delimited
 * fields nest by passing one result as another's payload. A finished message goes into a frame of
 * flag byte, big-endian length and payload, and statusAnswer joins a data frame and a trailer
 * frame into one whole answer.
 */
#pragma once
// Test helpers that write the few protocol-buffer shapes the dish speaks.

#include <cstdint>
#include <cstring>
#include <string>

#include "base/coding.h"

namespace velmora::starlink::testing {

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
// The do-while gives zero its one byte.
inline std::string varint(uint64_t v) {
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(v ? b | 0x80 : b));
  } while (v);
  return out;
}

inline std::string bytesField(uint64_t field, const std::string& payload) {
  return varint(field << 3 | 2) + varint(payload.size()) + payload;
}

inline std::string varintField(uint64_t field, uint64_t v) { return varint(field << 3) + varint(v); }

inline std::string floatField(uint64_t field, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::string out = varint(field << 3 | 5);
  putLE32(out, bits);
  return out;
}

inline std::string frame(uint8_t flag, const std::string& payload) {
  std::string out(1, static_cast<char>(flag));
  putBE32(out, static_cast<uint32_t>(payload.size()));
  return out + payload;
}

// A status answer: drop rate, obstruction flag and an optional outage record.
inline std::string statusAnswer(float drop, bool obstructed, bool outage) {
  std::string status = floatField(1003, drop) + bytesField(1004, varintField(5, obstructed ? 1 : 0));
  if (outage) status += bytesField(1014, varintField(1, 3));
  return frame(0, bytesField(2004, status)) + frame(0x80, "grpc-status:0\r\n");
}

}  // namespace velmora::starlink::testing
