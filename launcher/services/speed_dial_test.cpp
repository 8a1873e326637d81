/*
 * Tests the tile store at three levels: the cleaning rules on plain lists, the route through a
 * test server with a temporary file behind it, and SpeedDial on its own with broken or unwritable
 * stores. The route tests compare whole reply bodies, so member order and the final newline count
 * too.
 */
#include "launcher/services/speed_dial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::services {
namespace {

using http::testing::fetch;
using http::testing::TestServer;

TEST(CleanTiles, Rules) {
  // The first letter takes two bytes but counts as one character, so the cut to 60 keeps it and 59
  // of the x's.
  std::string longTitle = "\xC3\xA4" + std::string(60, 'x');  // 61 characters, 62 bytes
  // The prefix adds 22 bytes to the 96,000, which puts the icon over the limit.
  std::string bigIcon = "data:image/png;base64," + std::string(kMaxIconBytes, 'A');
  std::vector<SpeedTile> in = {
      {"ftp", "ftp://files.example/x", ""},
      {"script", "javascript:alert(1)", ""},
      {"  Trimmed  ", "  https://a.example/  ", "data:image/png;base64,AAAA"},
      {longTitle, "http://b.example", "https://b.example/icon.png"},
      {"big icon", "https://c.example", bigIcon},
      {"long url", "https://d.example/" + std::string(kMaxUrlBytes, 'p'), ""},
      {"upper scheme", "HTTPS://e.example", ""},
  };
  auto out = cleanTiles(in);
  // Four of the seven go: ftp, javascript, the address of 2,018 bytes and the upper-case scheme.
  // The tile with the oversized icon stays without it.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (SpeedTile{"Trimmed", "https://a.example/", "data:image/png;base64,AAAA"}));
  EXPECT_EQ(out[1].title, "\xC3\xA4" + std::string(59, 'x'));
  EXPECT_EQ(out[1].icon, "");  // a web address is not an inline image; the tile stays
  EXPECT_EQ(out[2].icon, "");
}

TEST(CleanTiles, AtMost48AreKept) {
  std::vector<SpeedTile> in;
  for (int i = 0; i < 50; i++)
    in.push_back({"t" + std::to_string(i), "https://x.example/" + std::to_string(i), ""});
  auto out = cleanTiles(in);
  ASSERT_EQ(out.size(), 48u);
  // The first 48 of the 50 stay in order, t0 to t47.
  EXPECT_EQ(out.back().title, "t47");
}

TEST(CleanTiles, InvalidBytesInACutTitleBecomeReplacementCharacters) {
  std::string title = "\xFF" + std::string(70, 'y');
  auto out = cleanTiles({{title, "https://x.example", ""}});
  // The invalid byte becomes U+FFFD, three bytes but one character, which leaves room for 59 of
  // the 70 y's.
  EXPECT_EQ(out[0].title, "\xEF\xBF\xBD" + std::string(59, 'y'));
}

class SpeedDialRoute : public ::testing::Test {
 protected:
  HttpResponse get() { return fetch(server_.url("/speeddial"), "GET", {{"X-Tassiro", "1"}}); }
  HttpResponse post(std::string body) {
    return fetch(server_.url("/speeddial"), "POST",
                 {{"X-Tassiro", "1"}, {"Content-Type", "application/json"}}, std::move(body));
  }
  // Each member is built from the one before it, and server_ is destroyed first, while the dial_
  // its handler uses still exists.
  velmora::testing::TempDir dir_;
  std::filesystem::path store_ = dir_.path() / "speeddial.json";
  SpeedDial dial_{store_};
  TestServer server_{[this](http::Request& r, http::ResponseWriter& w) { dial_.serve(r, w); }};
};

TEST_F(SpeedDialRoute, NoStoreThenEmptyListThenTiles) {
  auto r = get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json");
  // Before the first save the tiles are null; after an empty list is saved they are [] and exists
  // is true.
  EXPECT_EQ(r.body, "{\"ok\":true,\"exists\":false,\"tiles\":null}\n");

  EXPECT_EQ(post("{\"Tiles\":[]}").body, "{\"ok\":true}\n");
  EXPECT_EQ(get().body, "{\"ok\":true,\"exists\":true,\"tiles\":[]}\n");

  // Member names match in any case, so "tiles", "Title" and "URL" are all read. The file address
  // is dropped without failing the request, and the kept tile has no icon member because its icon
  // is empty.
  r = post(
      R"({"tiles":[{"Title":" Home ","URL":" https://home.example/ "},{"title":"x","url":"file:///etc/passwd"}]})");
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  EXPECT_EQ(
      get().body,
      "{\"ok\":true,\"exists\":true,\"tiles\":[{\"title\":\"Home\",\"url\":\"https://home.example/\"}]}\n");
  // The store is a bare list, indented by one space per level and without a final newline, unlike
  // the reply.
  EXPECT_EQ(*readFile(store_), "[\n {\n  \"title\": \"Home\",\n  \"url\": \"https://home.example/\"\n }\n]");
}

TEST_F(SpeedDialRoute, TilesSurviveANewStoreObject) {
  ASSERT_EQ(
      post(R"({"Tiles":[{"title":"A","url":"https://a.example","icon":"data:image/gif;base64,R0"}]})").status,
      200);
  // A second object on the same path has no state from the first, so what it loads must come from
  // the file.
  SpeedDial again(store_);
  auto loaded = again.Load();
  EXPECT_TRUE(loaded.exists);
  EXPECT_EQ(loaded.tiles, (std::vector<SpeedTile>{{"A", "https://a.example", "data:image/gif;base64,R0"}}));
}

TEST_F(SpeedDialRoute, BadBodiesAreRefused) {
  // The bodies fail at different steps: not JSON, not an object, a list of the wrong type, a
  // member of the wrong type, and one byte more than the 8,388,608 allowed.
  for (std::string body :
       {std::string("{not json"), std::string("[1,2]"), std::string(R"({"Tiles":"x"})"),
        std::string(R"({"Tiles":[{"title":5}]})"), std::string(kSpeedDialBodyLimit + 1, ' ')}) {
    auto r = post(body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 40);
    EXPECT_EQ(r.body, "bad request\n");
  }
  // A refused body must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(store_));
}

TEST_F(SpeedDialRoute, RouteIsBehindTheMeshGuard) {
  // This request carries no marker header; the next one has the marker but comes from a web
  // origin.
  EXPECT_EQ(fetch(server_.url("/speeddial")).status, 403);
  EXPECT_EQ(
      fetch(server_.url("/speeddial"), "POST", {{"Origin", "https://evil.example"}, {"X-Tassiro", "1"}}, "{}")
          .status,
      403);
}

TEST(SpeedDial, BrokenStoreReadsAsMissing) {
  velmora::testing::TempDir dir;
  // Broken syntax, an object in place of a list, and a tile whose address is a number.
  for (const char* text : {"{oops", "{\"title\":\"x\"}", "[{\"url\":7}]"}) {
    SpeedDial dial(velmora::testing::writeText(dir.path(), "speeddial.json", text));
    auto loaded = dial.Load();
    EXPECT_FALSE(loaded.exists) << text;
    EXPECT_TRUE(loaded.tiles.empty());
  }
}

TEST(SpeedDial, FailedSaveAnswers409WithTheError) {
  velmora::testing::TempDir dir;
  // The store's folder is a file, so the write cannot succeed.
  auto blocker = velmora::testing::writeText(dir.path(), "data", "not a folder");
  SpeedDial dial(blocker / "speeddial.json");
  TestServer server([&](http::Request& r, http::ResponseWriter& w) { dial.serve(r, w); });
  auto r = fetch(server.url("/speeddial"), "POST", {{"X-Tassiro", "1"}}, R"({"Tiles":[]})");
  // The body was valid, so the failure is reported as 409 and not 400.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.header("content-type"), "application/json");
  auto doc = parseJson(r.body);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["ok"], false);
  // Only the presence of an error text is checked, not its wording.
  EXPECT_FALSE((*doc)["error"].get<std::string>().empty());
}

}  // namespace
}  // namespace velmora::services
