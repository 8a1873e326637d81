#include "base/internal/base64_vector.h"

#include <array>
#include <cstdint>

#include "base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velmora::crypto::internal {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Lookups by nibble, 16 entries each, that a byte shuffle applies to 32 characters at once.
// A character c = 16h + l is outside the alphabet when lo[l] & hi[h] is not zero: every high
// nibble gets one bit for its set of valid low nibbles, and lo[l] holds the bits of the sets
// l is not in. Its six bits are c + roll[h], but for c63, which may share its high nibble
// with other characters and is handled on its own.
struct NibbleTables {
  std::array<uint8_t, 16> lo{}, hi{}, roll{};
};

constexpr NibbleTables nibbleTables(char c62, char c63) {
  std::array<char, 64> chars{};
  for (int v = 0; v < 64; v++) {
    chars[v] = static_cast<char>(v < 26 ? 'A' + v : v < 52 ? 'a' + v - 26 : v < 62 ? '0' + v - 52 : 0);
  }
  chars[62] = c62;
  chars[63] = c63;
  std::array<uint16_t, 16> valid{};  // per high nibble, its valid low nibbles
  for (int v = 0; v < 64; v++) {
    auto c = static_cast<uint8_t>(chars[v]);
    valid[c >> 4] = static_cast<uint16_t>(valid[c >> 4] | 1 << (c & 15));
  }
  NibbleTables t{};
  std::array<uint16_t, 8> sets{};
  int used = 0;
  for (int h = 0; h < 16; h++) {
    int bit = 0;
    while (bit < used && sets[bit] != valid[h]) bit++;
    if (bit == used) sets[used++] = valid[h];  // the alphabets have six sets at most
    t.hi[h] = static_cast<uint8_t>(1 << bit);
    for (int l = 0; l < 16; l++) {
      if ((valid[h] >> l & 1) == 0) t.lo[l] = static_cast<uint8_t>(t.lo[l] | 1 << bit);
    }
  }
  for (int v = 0; v < 63; v++) {
    auto c = static_cast<uint8_t>(chars[v]);
    t.roll[c >> 4] = static_cast<uint8_t>(v - c);
  }
  return t;
}

// Encoding: the offset from a six-bit value to its character, looked up by the value's
// range: 0 for 26-51, 1-10 for 52-61, 11 and 12 for 62 and 63, 13 for 0-25.
constexpr std::array<uint8_t, 16> encodeOffsets(char c62, char c63) {
  std::array<uint8_t, 16> t{};
  t[0] = static_cast<uint8_t>('a' - 26);
  for (int i = 1; i <= 10; i++) t[i] = static_cast<uint8_t>('0' - 52);
  t[11] = static_cast<uint8_t>(c62 - 62);
  t[12] = static_cast<uint8_t>(c63 - 63);
  t[13] = 'A';
  return t;
}

struct VectorAlphabet {
  NibbleTables decode;
  std::array<uint8_t, 16> encode;
  char c63;
};
constexpr VectorAlphabet vectorAlphabet(char c62, char c63) {
  return {nibbleTables(c62, c63), encodeOffsets(c62, c63), c63};
}
constexpr VectorAlphabet kStandard = vectorAlphabet('+', '/');
constexpr VectorAlphabet kUrlSafe = vectorAlphabet('-', '_');

#define VELMORA_AVX2 __attribute__((target("avx2")))

VELMORA_AVX2 __m256i table(const std::array<uint8_t, 16>& t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

VELMORA_AVX2 size_t decodeAvx2(const char* in, size_t n, char* out, const VectorAlphabet& a) {
  const __m256i lo = table(a.decode.lo), hi = table(a.decode.hi), roll = table(a.decode.roll);
  const __m256i nibble = _mm256_set1_epi8(0x0f), c63 = _mm256_set1_epi8(a.c63);
  const __m256i roll63 = _mm256_set1_epi8(static_cast<char>(63 - a.c63));
  // Pairs of six bits into 12, pairs of those into 24, then the three bytes of each group
  // in order and the two lanes' 12 bytes side by side.
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                         5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32, out += 24) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i h = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    __m256i bad =
        _mm256_and_si256(_mm256_shuffle_epi8(lo, _mm256_and_si256(c, nibble)), _mm256_shuffle_epi8(hi, h));
    if (!_mm256_testz_si256(bad, bad)) break;
    __m256i shift = _mm256_blendv_epi8(_mm256_shuffle_epi8(roll, h), roll63, _mm256_cmpeq_epi8(c, c63));
    __m256i v = _mm256_add_epi8(c, shift);
    __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pairs), quads);
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
  return i;
}

VELMORA_AVX2 size_t encodeAvx2(const char* in, size_t n, char* out, const VectorAlphabet& a) {
  // Each group of three bytes s0 s1 s2 spread to s1 s0 s2 s1, so that its four six-bit
  // fields sit at fixed places in two 16-bit words, then moved to one byte each.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                          5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = table(a.encode);
  size_t i = 0;
  for (; i + 28 <= n; i += 24, out += 32) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i x =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
    __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(x, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(x, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    __m256i v = _mm256_or_si256(ac, bd);
    // The range of each value as an index into the offsets.
    __m256i range = _mm256_subs_epu8(v, _mm256_set1_epi8(51));
    range = _mm256_or_si256(
        range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), v), _mm256_set1_epi8(13)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, range)));
  }
  return i;
}

#undef VELMORA_AVX2

const VectorAlphabet& tablesOf(Base64Alphabet a) {
  return a == Base64Alphabet::kUrlSafe ? kUrlSafe : kStandard;
}

}  // namespace

bool haveVectorBase64() { return haveAvx2(); }

size_t decodeBlocks(const char* in, size_t n, char* out, Base64Alphabet alphabet) {
  return haveVectorBase64() ? decodeAvx2(in, n, out, tablesOf(alphabet)) : 0;
}

size_t encodeBlocks(const char* in, size_t n, char* out, Base64Alphabet alphabet) {
  return haveVectorBase64() ? encodeAvx2(in, n, out, tablesOf(alphabet)) : 0;
}

#else

bool haveVectorBase64() { return false; }
size_t decodeBlocks(const char*, size_t, char*, Base64Alphabet) { return 0; }
size_t encodeBlocks(const char*, size_t, char*, Base64Alphabet) { return 0; }

#endif

}  // namespace velmora::crypto::internal
