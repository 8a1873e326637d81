#include "base/internal/base64_vector.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velmora::crypto::internal {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Each lane of 16 bytes holds four groups of four characters' six bits and gives 12 bytes.
#define VELMORA_AVX2 __attribute__((target("avx2")))

VELMORA_AVX2 __m256i bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

// Where c lies in [lo, hi]. Signed compares: bytes from 0x80 up are negative and fall into
// no range.
VELMORA_AVX2 __m256i within(__m256i c, int lo, int hi) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, bytes(lo - 1)), _mm256_cmpgt_epi8(bytes(hi + 1), c));
}

// The six bits of every character, and in valid whether each was in the alphabet.
VELMORA_AVX2 __m256i sixBits(__m256i c, char c62, char c63, __m256i& valid) {
  __m256i upper = within(c, 'A', 'Z'), lower = within(c, 'a', 'z'), digit = within(c, '0', '9');
  __m256i s62 = _mm256_cmpeq_epi8(c, bytes(c62)), s63 = _mm256_cmpeq_epi8(c, bytes(c63));
  valid = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(s62, s63)));
  __m256i offset = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(upper, bytes(-'A')), _mm256_and_si256(lower, bytes(26 - 'a'))),
      _mm256_or_si256(
          _mm256_and_si256(digit, bytes(52 - '0')),
          _mm256_or_si256(_mm256_and_si256(s62, bytes(62 - c62)), _mm256_and_si256(s63, bytes(63 - c63)))));
  return _mm256_add_epi8(c, offset);
}

VELMORA_AVX2 size_t decodeAvx2(const char* in, size_t n, char* out, char c62, char c63) {
  // Pairs of characters into 12 bits, pairs of those into 24, then the three bytes of each
  // group in order and the two lanes' 12 bytes side by side.
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                         5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32, out += 24) {
    __m256i valid;
    __m256i v = sixBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), c62, c63, valid);
    if (_mm256_movemask_epi8(valid) != -1) break;
    __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pairs), quads);
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
  return i;
}

VELMORA_AVX2 size_t encodeAvx2(const char* in, size_t n, char* out, char c62, char c63) {
  // Each group of three bytes s0 s1 s2 spread to s1 s0 s2 s1, so that its four six-bit
  // fields sit at fixed places in two 16-bit words, then moved to one byte each.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                          5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  size_t i = 0;
  for (; i + 28 <= n; i += 24, out += 32) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i x = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(x, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(x, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    __m256i idx = _mm256_or_si256(ac, bd);
    // The character is the index plus an offset that depends on its range.
    __m256i offset = bytes('A');
    offset = _mm256_blendv_epi8(offset, bytes('a' - 26), _mm256_cmpgt_epi8(idx, bytes(25)));
    offset = _mm256_blendv_epi8(offset, bytes('0' - 52), _mm256_cmpgt_epi8(idx, bytes(51)));
    offset = _mm256_blendv_epi8(offset, bytes(c62 - 62), _mm256_cmpeq_epi8(idx, bytes(62)));
    offset = _mm256_blendv_epi8(offset, bytes(c63 - 63), _mm256_cmpeq_epi8(idx, bytes(63)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi8(idx, offset));
  }
  return i;
}

#undef VELMORA_AVX2

}  // namespace

bool haveVectorBase64() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

size_t decodeBlocks(const char* in, size_t n, char* out, char c62, char c63) {
  return haveVectorBase64() ? decodeAvx2(in, n, out, c62, c63) : 0;
}

size_t encodeBlocks(const char* in, size_t n, char* out, char c62, char c63) {
  return haveVectorBase64() ? encodeAvx2(in, n, out, c62, c63) : 0;
}

#else

bool haveVectorBase64() { return false; }
size_t decodeBlocks(const char*, size_t, char*, char, char) { return 0; }
size_t encodeBlocks(const char*, size_t, char*, char, char) { return 0; }

#endif

}  // namespace velmora::crypto::internal
