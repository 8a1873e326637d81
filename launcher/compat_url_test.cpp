#include "launcher/compat_url.h"

#include <gtest/gtest.h>

namespace velmora::launcher {
namespace {

TEST(ParseCompatURL, AcceptsAndNormalises) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"https://example.org/a?b=1", "https://example.org/a?b=1"},
      {"velmora-uhilduv:https://example.org/x", "https://example.org/x"},
      {"velmora-uhilduv://https://example.org/x", "https://example.org/x"},
      {"VELMORA-UHILDUV:https%3A%2F%2Fexample.org%2Fa%3Fq%3D1", "https://example.org/a?q=1"},
      {"tassiro-uhilduv:http://example.org/", "http://example.org/"},
      {"HTTP://example.org/", "http://example.org/"},
  };
  for (const auto& c : cases) {
    auto got = parseCompatURL(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(ParseCompatURL, RefusesWithTheTextShownToTheUser) {
  const std::string kSchemes = "only http and https addresses are allowed";
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"file:///etc/passwd", kSchemes},
      {"javascript:alert(1)", kSchemes},
      {"velmora-uhilduv:javascript:alert(1)", kSchemes},
      {"velmora-uhilduv:file%3A%2F%2F%2Fetc", kSchemes},  // examined undecoded
      {"https://", kSchemes},
      {"not an address", kSchemes},
      {"https://example.org/\"onload", "the address contains forbidden characters"},
      {"https://example.org/" + std::string(4097 - 20, 'a'), "the address is too long"},
  };
  for (const auto& c : cases) {
    auto got = parseCompatURL(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message(), c.want) << c.in;
  }
}

TEST(ParseCompatURL, LengthLimitIsInclusive) {
  std::string base = "https://example.org/";
  EXPECT_TRUE(parseCompatURL(base + std::string(4096 - base.size(), 'a')));
  EXPECT_FALSE(parseCompatURL(base + std::string(4097 - base.size(), 'a')));
}

}  // namespace
}  // namespace velmora::launcher
