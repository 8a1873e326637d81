/*
 * Checks the type lookup with the built-in table alone and with registered types laid over it, and
 * checks the parser whose list feeds that second constructor.
 */
#include "launcher/apps/mime_table.h"

#include <gtest/gtest.h>

namespace velmora::apps {
namespace {

TEST(MimeTable, BuiltInEntries) {
  MimeTable t;
  // Adding or removing a built-in entry changes this number.
  EXPECT_EQ(t.size(), 65u);
  EXPECT_EQ(t.typeFor("a/Game.HTM"), "text/html; charset=utf-8");
  EXPECT_EQ(t.typeFor("x.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(t.typeFor("x.wasm"), "application/wasm");
  EXPECT_EQ(t.typeFor("x.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(t.typeFor("x.unknown"), "application/octet-stream");
  EXPECT_EQ(t.typeFor("noext"), "application/octet-stream");
  EXPECT_EQ(t.typeFor("dir.js/file"), "application/octet-stream");
}

TEST(MimeTable, RegisteredTypesReplaceBuiltInsExceptPlainTextScripts) {
  MimeTable t(
      platform::parseMimeTypes("# comment\ntext/plain\tjs txt\napplication/x-custom  CUST\ntext/html html\n"
                               "image/x-icon ico\n"));
  // The registered "text/plain" for js is dropped, while the ico entry below does replace its
  // built-in type.
  EXPECT_EQ(t.typeFor("a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(t.typeFor("a.cust"), "application/x-custom");
  EXPECT_EQ(t.typeFor("a.html"), "text/html; charset=utf-8");
  EXPECT_EQ(t.typeFor("a.ico"), "image/x-icon");
}

TEST(MimeTable, ParsesTheSystemFormat) {
  auto list =
      platform::parseMimeTypes("text/css\t\t\tcss\n\nvideo/mp4 mp4 MP4V # note\napplication/x-none\n");
  // One entry for css, two for mp4 and MP4V, and none for the type that lists no extension.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>{".css", "text/css"}));
  EXPECT_EQ(list[2], (std::pair<std::string, std::string>{".mp4v", "video/mp4"}));
}

}  // namespace
}  // namespace velmora::apps
