#include "base/base64.h"

#include <gtest/gtest.h>

#include "tests/support/openssl_base64.h"

namespace velmora::crypto {
namespace {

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

// Every length around the eight-byte and two-group steps of the fast loops, every byte
// value, both alphabets: the same text as OpenSSL's encoder and back to the same bytes.
TEST(Base64, AgreesWithOpensslAtEveryLengthAndByte) {
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + 7);
  for (size_t n = 0; n <= data.size(); n++) {
    std::string_view d = std::string_view(data).substr(data.size() - n);
    std::string text = base64Encode(d);
    ASSERT_EQ(text, opensslEncode(d)) << n;
    EXPECT_EQ(base64Decode(text).value_or("?"), d) << n;
    std::string url = base64Encode(d, Base64Alphabet::kUrlSafe);
    EXPECT_EQ(url.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(base64Decode(url, Base64Alphabet::kUrlSafe).value_or("?"), d) << n;
  }
}

// A bad byte anywhere, in the fast loop or the last group, is found and named by position.
TEST(Base64, NamesTheFirstByteOutsideTheAlphabet) {
  std::string good = base64Encode(std::string(60, 'x'));  // 80 characters
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{41}, size_t{76}, size_t{79}}) {
    for (char c : {'*', '=', '\n', '-', '\x80'}) {
      if (c == '=' && at == 79) continue;  // padding there is good text
      std::string bad = good;
      bad[at] = c;
      auto got = base64Decode(bad);
      ASSERT_FALSE(got) << at << " " << int(c);
      EXPECT_EQ(got.error().message(), "illegal base64 data at input byte " + std::to_string(at));
    }
  }
  EXPECT_EQ(base64Decode("Zm9", Base64Alphabet::kStandard).error().message(),
            "illegal base64 data: bad length");
  EXPECT_EQ(base64Decode("+/+/", Base64Alphabet::kUrlSafe).error().message(),
            "illegal base64 data at input byte 0");
}

TEST(Base64, DecodeAppendKeepsWhatWasThereAndLeavesItOnFailure) {
  std::string out = "prefix:";
  ASSERT_TRUE(base64DecodeAppend(out, "Zm9vYmFy"));
  EXPECT_EQ(out, "prefix:foobar");
  EXPECT_FALSE(base64DecodeAppend(out, "Zm9vYm*y"));
  EXPECT_EQ(out, "prefix:foobar");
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
