#include "base/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/internal/base64_vector.h"

namespace velmora::crypto {
namespace {

constexpr std::string_view kStandardChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view charsOf(Base64Alphabet a) {
  return a == Base64Alphabet::kUrlSafe ? kUrlSafeChars : kStandardChars;
}

// The two characters of every 12 bits as they lie in memory: two lookups per three bytes.
using PairTable = std::array<uint16_t, 4096>;
constexpr PairTable pairTable(std::string_view chars) {
  PairTable t{};
  for (size_t i = 0; i < t.size(); i++) {
    auto first = static_cast<uint16_t>(static_cast<unsigned char>(chars[i >> 6]));
    auto second = static_cast<uint16_t>(static_cast<unsigned char>(chars[i & 63]));
    t[i] = std::endian::native == std::endian::little ? static_cast<uint16_t>(first | second << 8)
                                                      : static_cast<uint16_t>(first << 8 | second);
  }
  return t;
}
constexpr PairTable kStandardPairs = pairTable(kStandardChars);
constexpr PairTable kUrlSafePairs = pairTable(kUrlSafeChars);

// Each character's six bits already shifted to their place in the three bytes of its
// group of four, so a group decodes with four lookups and three ORs; a character outside
// the alphabet sets kBad, which no valid group has.
constexpr uint32_t kBad = 0x80000000;
struct DecodeTable {
  std::array<std::array<uint32_t, 256>, 4> at{};
};
constexpr DecodeTable decodeTable(std::string_view chars) {
  DecodeTable t{};
  for (auto& place : t.at) place.fill(kBad);
  for (uint32_t v = 0; v < 64; v++) {
    auto c = static_cast<unsigned char>(chars[v]);
    for (size_t p = 0; p < 4; p++) t.at[p][c] = v << (6 * (3 - p));
  }
  return t;
}
constexpr DecodeTable kStandardDecode = decodeTable(kStandardChars);
constexpr DecodeTable kUrlSafeDecode = decodeTable(kUrlSafeChars);

uint64_t bigEndian64(uint64_t v) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

uint64_t loadBigEndian64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return bigEndian64(v);
}

// Four pairs of characters in one word, first pair first in memory.
uint64_t pairsWord(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3) {
  return std::endian::native == std::endian::little ? p0 | p1 << 16 | p2 << 32 | p3 << 48
                                                    : p0 << 48 | p1 << 32 | p2 << 16 | p3;
}

uint32_t group(const DecodeTable& t, const char* p) {
  auto u = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
  return t.at[0][u(0)] | t.at[1][u(1)] | t.at[2][u(2)] | t.at[3][u(3)];
}

void putGroup(char* out, uint32_t g) {
  out[0] = static_cast<char>(g >> 16);
  out[1] = static_cast<char>(g >> 8);
  out[2] = static_cast<char>(g);
}

// The message of a text that failed: where the first byte outside the alphabet is
// ('=' counts as one when it is not trailing padding, and the check found it).
Error badText(std::string_view text, std::string_view chars) {
  size_t i = 0;
  while (i < text.size() && chars.find(text[i]) != std::string_view::npos) i++;
  return Error("illegal base64 data at input byte " + std::to_string(i));
}

internal::Base64Path bestPath() {
  return internal::haveVectorBase64() ? internal::Base64Path::kVector : internal::Base64Path::kScalar;
}

}  // namespace

namespace internal {

void base64EncodeBy(Base64Path path, std::span<char> out, std::string_view data, Base64Alphabet alphabet) {
  const PairTable& pairs = alphabet == Base64Alphabet::kUrlSafe ? kUrlSafePairs : kStandardPairs;
  std::string_view chars = charsOf(alphabet);
  char* o = out.data();
  const char* in = data.data();
  size_t n = data.size(), i = 0;
  if (path == Base64Path::kVector) {
    i = encodeBlocks(in, n, o, alphabet);
    o += i / 3 * 4;
  }
  // Six bytes from one eight-byte load, as eight characters in one store.
  for (; i + 8 <= n; i += 6, o += 8) {
    uint64_t v = loadBigEndian64(in + i);
    uint64_t w = pairsWord(pairs[v >> 52], pairs[(v >> 40) & 0xfff], pairs[(v >> 28) & 0xfff],
                           pairs[(v >> 16) & 0xfff]);
    std::memcpy(o, &w, 8);
  }
  auto byte = [in](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= n; i += 3, o += 4) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    std::memcpy(o, &pairs[v >> 12], 2);
    std::memcpy(o + 2, &pairs[v & 0xfff], 2);
  }
  if (i < n) {
    uint32_t v = byte(i) << 16 | (i + 1 < n ? byte(i + 1) << 8 : 0);
    o[0] = chars[v >> 18];
    o[1] = chars[(v >> 12) & 63];
    o[2] = i + 1 < n ? chars[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

Status base64DecodeBy(Base64Path path, std::string& out, std::string_view text, Base64Alphabet alphabet) {
  if (text.size() % 4 != 0) {
    out.clear();
    return fail("illegal base64 data: bad length");
  }
  if (text.empty()) {
    out.clear();
    return {};
  }
  const DecodeTable& t = alphabet == Base64Alphabet::kUrlSafe ? kUrlSafeDecode : kStandardDecode;
  size_t pad = text.back() != '=' ? 0 : text[text.size() - 2] != '=' ? 1 : 2;
  // Resized, not cleared first: a buffer already this large is written over unfilled.
  out.resize(text.size() / 4 * 3 - pad);
  char* o = out.data();
  const char* p = text.data();
  // Every group but the last, which may end in padding. Two at a time, one check for both,
  // their six bytes in one eight-byte store whose last two the next group overwrites.
  size_t full = text.size() - 4;
  size_t i = 0;
  if (path == Base64Path::kVector && text.size() >= 48) {
    // The blocks end 16 characters short of the text, so their wide stores stay inside out.
    i = decodeBlocks(p, text.size() - 16, o, alphabet);
    o += i / 4 * 3;
  }
  uint32_t bad = 0;
  for (; i + 12 <= full; i += 8, o += 6) {
    uint32_t a = group(t, p + i), b = group(t, p + i + 4);
    bad |= a | b;
    uint64_t w = bigEndian64(uint64_t{a} << 40 | uint64_t{b} << 16);
    std::memcpy(o, &w, 8);
  }
  for (; i < full; i += 4, o += 3) {
    uint32_t a = group(t, p + i);
    bad |= a;
    putGroup(o, a);
  }
  // Padding stands for zero bits; an '=' before it is a byte outside the alphabet.
  char last[4] = {p[i], p[i + 1], pad == 2 ? 'A' : p[i + 2], pad > 0 ? 'A' : p[i + 3]};
  uint32_t g = group(t, last);
  bad |= g;
  if (bad & kBad) {
    out.clear();
    return fail(badText(text, charsOf(alphabet)));
  }
  char bytes[3];
  putGroup(bytes, g);
  std::memcpy(o, bytes, 3 - pad);
  return {};
}

}  // namespace internal

std::string base64Encode(std::string_view data, Base64Alphabet alphabet) {
  std::string out(base64Size(data.size()), '\0');
  base64EncodeInto(out, data, alphabet);
  return out;
}

void base64EncodeInto(std::span<char> out, std::string_view data, Base64Alphabet alphabet) {
  internal::base64EncodeBy(bestPath(), out, data, alphabet);
}

void base64EncodeRange(std::span<char> out, std::string_view data, size_t from, Base64Alphabet alphabet) {
  // The groups of four that the range covers whole go straight into out; one cut at
  // either end is encoded aside and the part inside the range copied.
  auto groupBytes = [&data](size_t g, size_t groups) { return data.substr(3 * g, 3 * groups); };
  size_t to = from + out.size();
  char* o = out.data();
  // The next n characters, from inside the group that from falls in.
  auto cutGroup = [&](size_t n) {
    char group[4];
    base64EncodeInto(group, groupBytes(from / 4, 1), alphabet);
    std::copy_n(group + from % 4, n, o);
    o += n;
    from += n;
  };
  if (from % 4 != 0) cutGroup(std::min(to, (from / 4 + 1) * 4) - from);
  if (size_t whole = (to - from) / 4; whole > 0) {
    base64EncodeInto(std::span<char>(o, 4 * whole), groupBytes(from / 4, whole), alphabet);
    o += 4 * whole;
    from += 4 * whole;
  }
  if (from < to) cutGroup(to - from);
}

Result<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet) {
  std::string out;
  if (auto st = base64DecodeInto(out, text, alphabet); !st) return fail(st.error());
  return out;
}

Status base64DecodeInto(std::string& out, std::string_view text, Base64Alphabet alphabet) {
  return internal::base64DecodeBy(bestPath(), out, text, alphabet);
}

std::string base64UrlRawEncode(std::string_view data) {
  std::string out = base64Encode(data, Base64Alphabet::kUrlSafe);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

Result<std::string> base64UrlRawDecode(std::string_view text) {
  if (text.find('=') != std::string_view::npos) return fail("illegal base64 data: padding");
  if (text.size() % 4 == 1) return fail("illegal base64 data: bad length");
  std::string padded(text);
  padded.append((4 - text.size() % 4) % 4, '=');
  return base64Decode(padded, Base64Alphabet::kUrlSafe);
}

}  // namespace velmora::crypto
