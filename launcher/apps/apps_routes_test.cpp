/*
 * Drives the routes over HTTP against a test server whose Apps works in a temporary folder. The
 * helpers send the header the guard asks for, and postJson also checks status and content type, so
 * most tests only compare bodies. Requests that the guard or the method check should refuse go
 * through fetch directly.
 */
#include "launcher/apps/apps_routes.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/file.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::apps {
namespace {
namespace fs = std::filesystem;
using http::testing::fetch;
using http::testing::TestServer;

// No apps server runs here; the fixed origin is only text that has to reappear in the answers of
// the list and the book status.
http::Router routes(std::shared_ptr<Apps> apps) {
  http::Router router;
  auto origin = [] { return std::string("http://127.0.0.1:4242"); };
  registerApps(router, apps, origin);
  router.handle("/books/status", booksStatusHandler(apps, origin));
  return router;
}

class AppsRoutesTest : public ::testing::Test {
 protected:
  HttpResponse post(const std::string& path, const std::string& body) {
    return fetch(server_.url(path), "POST", {{"X-Tassiro", "1"}, {"Content-Type", "application/json"}}, body);
  }
  // An answer that is not JSON comes back as null, so the caller's comparison fails rather than
  // the test crashing here.
  Json postJson(const std::string& path, const std::string& body, long status = 200) {
    HttpResponse r = post(path, body);
    EXPECT_EQ(r.status, status) << path << " " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    auto doc = parseJson(r.body);
    return doc ? *doc : Json();
  }
  // The extra text is pasted in as raw JSON after the data member, so it has to bring its own
  // leading comma.
  static std::string addBody(const std::string& file, const std::string& bytes,
                             const std::string& extra = "") {
    return R"({"name": "Site", "file": ")" + file + R"(", "data": ")" + crypto::base64Encode(bytes) + "\"" +
           extra + "}";
  }
  Json list() {
    HttpResponse r = fetch(server_.url("/apps/list"), "GET", {{"X-Tassiro", "1"}});
    EXPECT_EQ(r.status, 200);
    return *parseJson(r.body);
  }
  fs::path dir() const { return tmp_.path() / "apps"; }

  // Members are destroyed in reverse order: the server goes first and the folder last.
  testing::TempDir tmp_;
  std::shared_ptr<Apps> apps_ =
      std::make_shared<Apps>(tmp_.path() / "apps", tmp_.path() / "books", MimeTable());
  TestServer server_{routes(apps_)};
};

TEST_F(AppsRoutesTest, ZipSiteInstallsListsUpdatesReordersAndDeletes) {
  EXPECT_EQ(list(), Json::parse(R"({"ok": true, "origin": "http://127.0.0.1:4242", "apps": []})"));
  std::string zip = testing::makeZip({{"site/index.html", "<p>site"}, {"site/app.js", "1"}});
  Json added = postJson("/apps/add", addBody("site.zip", zip, R"(, "COLOR": "#00AA00", "Emoji": "x")"));
  ASSERT_EQ(added["ok"], true) << added;
  std::string id = added["app"]["id"];
  EXPECT_EQ(added["app"]["entry"], "site/index.html");
  EXPECT_EQ(added["app"]["color"], "#00AA00");
  EXPECT_EQ(added["app"]["emoji"], "x");
  Json second = postJson("/apps/add", addBody("page.html", "<p>page"));
  std::string id2 = second["app"]["id"];

  EXPECT_EQ(list()["apps"].size(), 2u);
  EXPECT_EQ(postJson("/apps/update", R"({"id": ")" + id + R"(", "name": "Renamed"})"),
            Json::parse(R"({"ok":true})"));
  // Only the second app is named; the first has to follow it by itself, which puts "Renamed" at
  // index 1.
  EXPECT_EQ(postJson("/apps/order", R"({"ids": [")" + id2 + R"("]})"), Json::parse(R"({"ok":true})"));
  Json l = list();
  EXPECT_EQ(l["apps"][0]["id"], id2);
  EXPECT_EQ(l["apps"][1]["name"], "Renamed");
  EXPECT_EQ(postJson("/apps/delete", R"({"ID": ")" + id + R"("})"), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(list()["apps"].size(), 1u);
  EXPECT_FALSE(fs::exists(dir() / id));
  Json again = postJson("/apps/delete", R"({"id": ")" + id + R"("})", 409);
  EXPECT_EQ(again, Json::parse(R"({"ok": false, "error": "not found"})"));
}

TEST_F(AppsRoutesTest, AddRefusesBadBodiesAndLeavesNoTemporaries) {
  // Text that does not parse, an array and a wrongly typed data member are bad requests.
  // Well-formed bodies without usable data, null included, get as far as the "empty file" check.
  // "PHA+" is Base64 for "<p>", so the last two cases do carry data and fail only in the install.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "bad request"},
      {R"({"name": "A", "file": "a.html", "data": "PHA+)", "bad request"},  // cut off
      {R"({"name": "A", "file": "a.html", "data": 12})", "bad request"},
      {R"(["a.html"])", "bad request"},
      {R"({"name": "A", "file": "a.html", "data": "PHA+"} trailing)", "bad request"},
      {R"({"name": "A", "file": "a.html", "data": "not base64!"})", "empty file"},
      {R"({"name": "A", "file": "a.html", "data": "PHA+PHA=PHA+"})", "empty file"},
      {R"({"name": "A", "file": "a.html", "data": ""})", "empty file"},
      {R"({"name": "A", "file": "a.html"})", "empty file"},
      {R"(null)", "empty file"},
      {R"({"name": "A", "file": "a.exe", "data": "PHA+"})", "html or zip required"},
      {R"({"name": "A", "file": "a.zip", "data": "PHA+"})", "bad zip"},
  };
  for (const auto& [body, error] : cases) {
    Json r = postJson("/apps/add", body, 409);
    EXPECT_EQ(r, Json({{"ok", false}, {"error", error}})) << body;
  }
  std::error_code ec;
  // The folder exists although no app was ever installed, because addApp creates it before it
  // reads the body; for a missing folder is_empty would return false. No list file may have
  // appeared either.
  EXPECT_TRUE(fs::is_empty(dir(), ec)) << "temporaries left behind";
  EXPECT_TRUE(list()["apps"].empty());
}

TEST_F(AppsRoutesTest, AddTakesMembersInAnyCaseAndTheLastRepeatedData) {
  // "data" and "DATA" are the same member given twice, so the later one has to replace the first;
  // the "data" nested in "extra" must not count.
  std::string body = R"({"NAME": "A", "File": "a.html", "data": ")" + crypto::base64Encode("first") +
                     R"(", "DATA": ")" + crypto::base64Encode("second") + R"(", "extra": {"data": 1}})";
  Json r = postJson("/apps/add", body);
  ASSERT_EQ(r["ok"], true) << r;
  std::string id = r["app"]["id"];
  EXPECT_EQ(*readFile(dir() / id / "files" / "index.html"), "second");
}

TEST_F(AppsRoutesTest, GuardMethodAndDecodingRules) {
  EXPECT_EQ(fetch(server_.url("/apps/add"), "GET", {{"X-Tassiro", "1"}}).status, 405);
  EXPECT_EQ(fetch(server_.url("/apps/add"), "GET", {{"X-Tassiro", "1"}}).body, "POST only\n");
  // Without the header the guard answers 403, and a foreign Origin is refused even with it.
  EXPECT_EQ(fetch(server_.url("/apps/list"), "GET").status, 403);
  EXPECT_EQ(fetch(server_.url("/apps/list"), "GET", {{"X-Tassiro", "1"}, {"Origin", "https://evil.example"}})
                .status,
            403);
  // Routes other than add go on with what decoded: nothing, so the ID is unknown.
  EXPECT_EQ(postJson("/apps/delete", "{broken", 409)["error"], "not found");
  EXPECT_EQ(postJson("/apps/update", R"({"id": 5})", 409)["error"], "not found");
  // An array body decodes to no IDs at all, and ordering by none is a success.
  EXPECT_EQ(postJson("/apps/order", "[1,2]")["ok"], true);
}

TEST_F(AppsRoutesTest, BooksStatusWritesItsExactBody) {
  auto status = [&] { return fetch(server_.url("/books/status"), "GET", {{"X-Tassiro", "1"}}); };
  // Compared as text, not as parsed JSON, so member order and spacing count too.
  EXPECT_EQ(status().body, R"({"ok":true,"found":false})");
  fs::create_directories(tmp_.path() / "books");
  // A folder that holds pages but no index.html still counts as not found.
  testing::writeText(tmp_.path() / "books", "other.html", "x");
  EXPECT_EQ(status().body, R"({"ok":true,"found":false})");
  testing::writeText(tmp_.path() / "books", "index.html", "x");
  HttpResponse r = status();
  EXPECT_EQ(r.body, R"({"ok":true,"found":true,"url":"http://127.0.0.1:4242/books/"})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(fetch(server_.url("/books/status"), "GET").status, 403);
}

}  // namespace
}  // namespace velmora::apps
