#include "base/url.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Url, ParsesParts) {
  auto u = parseUrl("HTTPS://Example.org:8443/a%20b?q=1#f");
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.org");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/a%20b");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_FALSE(parseUrl("not a url"));
  EXPECT_FALSE(parseUrl("http://exa mple.org/"));
}

TEST(Url, QueryUnescape) {
  EXPECT_EQ(*queryUnescape("a+b%2Bc%3A%2F%2F"), "a b+c://");
  EXPECT_FALSE(queryUnescape("%zz"));
  EXPECT_FALSE(queryUnescape("abc%4"));
  EXPECT_EQ(queryUnescape("%").error().message(), "invalid URL escape \"%\"");
  EXPECT_EQ(urlEscape("a b/c"), "a%20b%2Fc");
}

TEST(Url, PathUnescapeKeepsPlus) {
  EXPECT_EQ(*pathUnescape("c%2B%2B+notes/a%20b.html"), "c+++notes/a b.html");
  EXPECT_EQ(*pathUnescape(""), "");
  EXPECT_FALSE(pathUnescape("a%2"));
  EXPECT_EQ(*pathUnescape("%2e%2e/%00"), std::string("../\0", 4));
}

// libcurl reads a zero length as "up to the NUL", which an empty view into a longer text
// does not have where it ends.
TEST(Url, EmptyTextEscapesToNothing) {
  std::string_view text = "a b/c";
  EXPECT_EQ(urlEscape(text.substr(1, 0)), "");
  EXPECT_EQ(urlEscape(text.substr(5)), "");
  EXPECT_EQ(*queryUnescape(text.substr(1, 0)), "");
}

}  // namespace
}  // namespace velmora
