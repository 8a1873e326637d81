/*
 * Runs the apps handler behind a real test server and checks its answers over HTTP. The fixture
 * installs one small zip as an app in a temporary folder; the tests then request its files, plant
 * links or delete the app, and compare status, body and headers. The book library has a folder of
 * its own, which is missing until the book test creates it.
 */
#include <gtest/gtest.h>

#include "launcher/apps/apps.h"
#include "platform/send_file.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::apps {
namespace {
namespace fs = std::filesystem;
using http::testing::fetch;
using http::testing::TestServer;

// The policy text is repeated here instead of shared with the handler, so any change to the served
// policy has to be made in both places to pass.
constexpr const char* kAppPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src 'self' data: blob:; "
    "form-action "
    "'self'; base-uri 'self'; sandbox allow-scripts allow-forms allow-modals allow-popups allow-downloads "
    "allow-pointer-lock";
// Stricter than the app policy in some points, with no 'unsafe-eval' and no form targets, but
// popups opened from a book page may leave the sandbox.
constexpr const char* kBookPolicy =
    "default-src 'self' 'unsafe-inline' data: blob:; connect-src 'self'; form-action 'none'; base-uri "
    "'self'; "
    "frame-ancestors 'self'; sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
    "allow-downloads";

// Each test gets its own temporary folder, app and server, so links and deletions in one test do
// not reach another.
class ServeAppsTest : public ::testing::Test {
 protected:
  ServeAppsTest() {
    // The files sit in a "sub" folder inside the zip, so the tests also cover an entry page that
    // is not at the top level.
    testing::writeText(tmp_.path(), "site.zip",
                       testing::makeZip({{"sub/index.html", "<p>hello"},
                                         {"sub/app.js", "console.log(1)"},
                                         {"sub/c++ notes.txt", "plus"},
                                         {"sub/big.bin", std::string(10000, 'b')}}));
    auto app = apps_->Add("Site", "site.zip", tmp_.path() / "site.zip", "", "", "");
    EXPECT_TRUE(app);
    id_ = app->ID;
    // Where the installed files lie on disk; the tests use it to plant links and to open files
    // behind the server's back.
    files_ = tmp_.path() / "apps" / id_ / "files";
  }
  HttpResponse get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return fetch(server_.url(path), "GET", std::move(headers));
  }
  static void expectSandboxHeaders(const HttpResponse& r, const char* policy) {
    EXPECT_EQ(r.header("content-security-policy"), policy);
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(r.header("cross-origin-resource-policy"), "cross-origin");
    EXPECT_EQ(r.header("cache-control"), "no-cache");
  }
  fs::path books() const { return tmp_.path() / "books"; }

  // The order of these members matters: the later ones are built from the earlier ones, and
  // destruction runs backwards, so the server goes before the temporary folder it serves from.
  testing::TempDir tmp_;
  std::shared_ptr<Apps> apps_ =
      std::make_shared<Apps>(tmp_.path() / "apps", tmp_.path() / "books", MimeTable());
  TestServer server_{[apps = apps_](http::Request& r, http::ResponseWriter& w) { apps->ServeHTTP(r, w); }};
  std::string id_;
  fs::path files_;
};

TEST_F(ServeAppsTest, AppFilesCarryTheSandboxHeadersAndTheirType) {
  HttpResponse r = get("/a/" + id_ + "/sub/app.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "console.log(1)");
  EXPECT_EQ(r.header("content-type"), "text/javascript; charset=utf-8");
  expectSandboxHeaders(r, kAppPolicy);
  // "+" is itself in a path; %20 is a blank.
  EXPECT_EQ(get("/a/" + id_ + "/sub/c++%20notes.txt").body, "plus");
  // "%2B" decodes to "+", so both spellings reach the same file.
  EXPECT_EQ(get("/a/" + id_ + "/sub/c%2B%2B%20notes.txt").body, "plus");
  // Ranges and conditionals come from the file responses.
  HttpResponse part = get("/a/" + id_ + "/sub/big.bin", {{"Range", "bytes=10-19"}});
  // Both ends of a byte range are inclusive, so 10-19 is ten bytes.
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, std::string(10, 'b'));
  // Sending back the Last-Modified value of the first answer says that the copy is current, hence
  // 304 without the content.
  HttpResponse cached = get("/a/" + id_ + "/sub/app.js", {{"If-Modified-Since", r.header("last-modified")}});
  EXPECT_EQ(cached.status, 304);
  expectSandboxHeaders(cached, kAppPolicy);
}

// The entry was found at install time as "sub/index.html", since the Add call in the fixture names
// none.
TEST_F(ServeAppsTest, TheAppItselfRedirectsToItsEntry) {
  for (std::string path : {"/a/" + id_, "/a/" + id_ + "/"}) {
    HttpResponse r = get(path);
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.header("location"), "/a/" + id_ + "/sub/index.html");
    expectSandboxHeaders(r, kAppPolicy);
  }
  // An id that no installed app has.
  EXPECT_EQ(get("/a/ffffffffffff/").status, 404);
}

// Covers dot segments, plain and escaped, links, a folder, a missing file, a drive-like name, a
// trailing NUL, a malformed escape, a shortened id and paths outside "/a/".
TEST_F(ServeAppsTest, EscapesLinksAndStrangersGet404) {
  fs::create_directories(tmp_.path() / "outside");
  testing::writeText(tmp_.path() / "outside", "secret.txt", "secret");
  fs::create_symlink(tmp_.path() / "outside" / "secret.txt", files_ / "link.txt");
  fs::create_symlink(tmp_.path() / "outside", files_ / "linkdir");
  // This link stays inside the app's own files and is still refused, unlike links within the book
  // library.
  fs::create_symlink(files_ / "sub" / "app.js", files_ / "inner.js");
  const std::string paths[] = {
      "/a/" + id_ + "/../" + id_ + "/files/sub/app.js",
      "/a/" + id_ + "/sub/%2e%2e/%2e%2e/apps.json",
      "/a/" + id_ + "/link.txt",
      "/a/" + id_ + "/linkdir/secret.txt",
      "/a/" + id_ + "/inner.js",
      "/a/" + id_ + "/sub",
      "/a/" + id_ + "/sub/missing.js",
      "/a/" + id_ + "/C:/x",
      "/a/" + id_ + "/sub/app.js%00",
      "/a/" + id_ + "/%zz",
      "/a/" + id_.substr(0, 11) + "/sub/app.js",
      "/a/../apps.json",
      "/apps.json",
      "/",
  };
  for (const auto& p : paths) {
    HttpResponse r = get(p);
    EXPECT_EQ(r.status, 404) << p;
    // The same body for every case, so an answer does not tell a refused path from a missing file.
    EXPECT_EQ(r.body, "404 page not found\n") << p;
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
  }
}

TEST_F(ServeAppsTest, OnlyGetAndHeadFromTheLoopbackHost) {
  EXPECT_EQ(fetch(server_.url("/a/" + id_ + "/sub/app.js"), "POST", {}, "x").status, 403);
  EXPECT_EQ(fetch(server_.url("/a/" + id_ + "/sub/app.js"), "PUT", {}, "x").body, "forbidden\n");
  EXPECT_EQ(get("/a/" + id_ + "/sub/app.js", {{"Host", "evil.example:80"}}).status, 403);
  // A loopback address without a port is refused, while localhost with port 1 passes, so a port
  // must be present but no particular one is required.
  EXPECT_EQ(get("/a/" + id_ + "/sub/app.js", {{"Host", "127.0.0.1"}}).status, 403);
  EXPECT_EQ(get("/a/" + id_ + "/sub/app.js", {{"Host", "localhost:1"}}).status, 200);
  HttpResponse head = fetch(server_.url("/a/" + id_ + "/sub/app.js"), "HEAD");
  EXPECT_EQ(head.status, 200);
  // The length of "console.log(1)", which HEAD reports without sending the body.
  EXPECT_EQ(head.header("content-length"), "14");
}

TEST_F(ServeAppsTest, DeletingWhileAFileIsOpenIsSafe) {
  // A request holds the file open while the app goes away; later requests get 404.
  auto reader = platform::openFileReader(files_ / "sub" / "big.bin");
  ASSERT_TRUE(reader);
  ASSERT_TRUE(apps_->Delete(id_));
  char buf[4];
  // The reader was opened before Delete, so it can still fetch the first four bytes.
  EXPECT_EQ(*(*reader)->readAt(buf, 4, 0), 4u);
  EXPECT_EQ(get("/a/" + id_ + "/sub/big.bin").status, 404);
  EXPECT_EQ(get("/a/" + id_ + "/").status, 404);
}

TEST_F(ServeAppsTest, BooksAreServedFromTheLibraryFolder) {
  EXPECT_EQ(get("/books/").status, 404);  // no folder yet
  fs::create_directories(books() / "shelf");
  testing::writeText(books(), "index.html", "<h1>books");
  // The upper-case extension also checks that the type lookup ignores case.
  testing::writeText(books() / "shelf", "Novel.PDF", "%PDF-1.4");
  testing::writeText(tmp_.path(), "private.txt", "private");
  // One link leads out of the library and must fail; the next one stays inside it and must work.
  fs::create_symlink(tmp_.path() / "private.txt", books() / "out.txt");
  fs::create_symlink(books() / "shelf" / "Novel.PDF", books() / "alias.pdf");

  HttpResponse redirect = get("/books");
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.header("location"), "/books/");
  HttpResponse index = get("/books/");
  EXPECT_EQ(index.body, "<h1>books");
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  // The book policy has taken the place of the app policy that the handler sets first.
  expectSandboxHeaders(index, kBookPolicy);
  HttpResponse pdf = get("/books/shelf/Novel.PDF");
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.header("content-type"), "application/pdf");
  EXPECT_EQ(pdf.header("content-disposition"), "inline");
  // A PDF gets a short policy of its own, without a sandbox directive.
  EXPECT_EQ(pdf.header("content-security-policy"), "default-src 'none'; frame-ancestors 'self'");
  EXPECT_EQ(pdf.header("x-content-type-options"), "nosniff");
  // A link that stays inside the folder is followed.
  EXPECT_EQ(get("/books/alias.pdf").body, "%PDF-1.4");
  // "%2f" decodes to a slash, so the escaped climb must fail like the plain one. A folder without
  // a trailing file name is 404 too.
  for (const char* p :
       {"/books/out.txt", "/books/shelf/../../private.txt", "/books/shelf%2f..%2f..%2fprivate.txt",
        "/books/a:b", "/books/shelf", "/books/missing.html"}) {
    EXPECT_EQ(get(p).status, 404) << p;
  }
  // Without an index page the other files are still served.
  fs::remove(books() / "index.html");
  // Only the "/books/" address itself needs the index page.
  EXPECT_EQ(get("/books/shelf/Novel.PDF").status, 200);
}

}  // namespace
}  // namespace velmora::apps
