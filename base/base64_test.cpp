#include "base/base64.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/internal/base64_vector.h"
#include "tests/support/openssl_base64.h"

namespace velmora::crypto {
namespace {

using internal::base64DecodeBy;
using internal::base64EncodeBy;
using internal::Base64Path;
using internal::decodeBlocks;
using internal::haveVectorBase64;
using testing::opensslEncode;

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  struct Case {
    std::string data;
    std::string standard;
    std::string url;
  };
  for (const Case& c : {Case{"", "", ""}, Case{"f", "Zg==", "Zg=="}, Case{"fo", "Zm8=", "Zm8="},
                        Case{"foo", "Zm9v", "Zm9v"}, Case{"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
    EXPECT_EQ(base64Encode(c.data), c.standard);
    EXPECT_EQ(base64Encode(c.data, Base64Alphabet::kUrlSafe), c.url);
    EXPECT_EQ(base64Decode(c.standard).value_or("?"), c.data);
    EXPECT_EQ(base64Decode(c.url, Base64Alphabet::kUrlSafe).value_or("?"), c.data);
  }
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zm 9v", "Zm9v\n", "Zg=a", "-_-_", "Zm=v"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

// Both ways through the codec, the vector kernels and the word-at-a-time code, give the
// same text and the same errors; each case runs on both.
class Base64Paths : public ::testing::TestWithParam<Base64Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Base64Path::kVector && !haveVectorBase64())
      GTEST_SKIP() << "no vector path on this CPU";
  }
  std::string encode(std::string_view d, Base64Alphabet a) {
    std::string out(base64Size(d.size()), '\0');
    base64EncodeBy(GetParam(), out, d, a);
    return out;
  }
  Result<std::string> decode(std::string_view text, Base64Alphabet a) {
    std::string out;
    if (auto st = base64DecodeBy(GetParam(), out, text, a); !st) return fail(st.error());
    return out;
  }
};

std::string toUrlSafe(std::string text) {
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

// Every length across the eight-byte steps of the word loops and the 24-byte and
// 32-character blocks of the vector ones, every byte value, both alphabets: the same text
// as OpenSSL's encoder and back to the same bytes.
TEST_P(Base64Paths, AgreesWithOpensslAtEveryLengthAndByte) {
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + 7);
  for (size_t n = 0; n <= data.size(); n++) {
    std::string_view d = std::string_view(data).substr(data.size() - n);
    std::string text = encode(d, Base64Alphabet::kStandard);
    ASSERT_EQ(text, opensslEncode(d)) << n;
    EXPECT_EQ(decode(text, Base64Alphabet::kStandard).value_or("?"), d) << n;
    std::string url = encode(d, Base64Alphabet::kUrlSafe);
    ASSERT_EQ(url, toUrlSafe(text)) << n;
    EXPECT_EQ(decode(url, Base64Alphabet::kUrlSafe).value_or("?"), d) << n;
  }
}

// A bad byte anywhere, in a vector block, the word loops or the last group, is found and
// named by position: every byte value outside the alphabet (those just beside each of its
// ranges and the high ones included) at every place of a text five blocks long.
TEST_P(Base64Paths, NamesTheFirstByteOutsideTheAlphabet) {
  const std::string good = base64Encode(std::string(120, 'x'));  // 160 characters
  const std::string shared = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (Base64Alphabet a : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
    bool url = a == Base64Alphabet::kUrlSafe;
    std::string text = url ? toUrlSafe(good) : good;
    std::string alphabet = shared + (url ? "-_" : "+/");
    for (int c = 0; c < 256; c++) {
      if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
      for (size_t at = 0; at < text.size(); at++) {
        if (c == '=' && at == text.size() - 1) continue;  // padding there is good text
        std::string bad = text;
        bad[at] = static_cast<char>(c);
        if (at + 40 < bad.size()) bad[at + 40] = '*';  // only the first is named
        auto got = decode(bad, a);
        ASSERT_FALSE(got) << at << " " << c;
        ASSERT_EQ(got.error().message(), "illegal base64 data at input byte " + std::to_string(at)) << c;
      }
    }
  }
  EXPECT_EQ(decode("Zm9", Base64Alphabet::kStandard).error().message(), "illegal base64 data: bad length");
  EXPECT_EQ(decode("+/+/", Base64Alphabet::kUrlSafe).error().message(),
            "illegal base64 data at input byte 0");
}

INSTANTIATE_TEST_SUITE_P(ScalarAndVector, Base64Paths,
                         ::testing::Values(Base64Path::kScalar, Base64Path::kVector), [](const auto& named) {
                           return named.param == Base64Path::kScalar ? "Scalar" : "Vector";
                         });

// The vector kernel stops before the block that holds a bad byte and leaves it to the word
// loops; the blocks before it are decoded.
TEST(Base64Vector, StopsBeforeTheBlockWithABadByte) {
  if (!haveVectorBase64()) GTEST_SKIP() << "no vector path on this CPU";
  std::string data(96, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 37 + 1);
  std::string text = base64Encode(data);  // 128 characters, four blocks
  for (size_t at = 0; at < text.size(); at++) {
    std::string bad = text;
    bad[at] = '.';
    std::string out(data.size() + 8, '\0');
    size_t done = decodeBlocks(bad.data(), bad.size(), out.data(), Base64Alphabet::kStandard);
    ASSERT_EQ(done, at / 32 * 32) << at;
    EXPECT_EQ(out.substr(0, done / 4 * 3), data.substr(0, done / 4 * 3)) << at;
  }
}

// Any range of a text, cut anywhere inside a group or on its edges, up to the padding:
// the same characters as that part of the whole text.
TEST(Base64, EncodesAnyRangeOfTheText) {
  for (size_t size : {1, 2, 3, 4, 5, 31, 32, 33, 100}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = static_cast<char>(i * 59 + 3);
    for (Base64Alphabet a : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
      std::string text = base64Encode(data, a);
      for (size_t from = 0; from <= text.size(); from++) {
        for (size_t to = from; to <= text.size(); to++) {
          std::string part(to - from, '?');
          base64EncodeRange(part, data, from, a);
          ASSERT_EQ(part, text.substr(from, to - from)) << size << " " << from << " " << to;
        }
      }
    }
  }
}

// The buffer is written over, larger or smaller than before, and left empty on failure.
TEST(Base64, DecodeIntoReplacesTheBufferAndEmptiesItOnFailure) {
  std::string out = "a longer old value";
  ASSERT_TRUE(base64DecodeInto(out, "Zm9vYmFy"));
  EXPECT_EQ(out, "foobar");
  ASSERT_TRUE(base64DecodeInto(out, "Zm9vYmFyYmF6cXV4"));
  EXPECT_EQ(out, "foobarbazqux");
  EXPECT_FALSE(base64DecodeInto(out, "Zm9vYm*y"));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(base64DecodeInto(out, "Zm9vYmFy"));
  EXPECT_FALSE(base64DecodeInto(out, "Zm9"));
  EXPECT_EQ(out, "");
}

TEST(Base64, UnpaddedUrlRefusesPaddingAndForeignCharacters) {
  for (auto [data, text] : {std::pair<std::string, std::string>{"", ""},
                            {"f", "Zg"},
                            {"fo", "Zm8"},
                            {"Movies/a.mp4", "TW92aWVzL2EubXA0"},
                            {"\xfb\xff\xbf", "-_-_"}}) {
    EXPECT_EQ(base64UrlRawEncode(data), text);
    EXPECT_EQ(base64UrlRawDecode(text).value_or("?"), data) << text;
  }
  for (std::string bad : {"Zg==", "Zm8=", "Z", "Zm9v\n", "+/+/", "Zm 9", "Zg=a"}) {
    EXPECT_FALSE(base64UrlRawDecode(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora::crypto
