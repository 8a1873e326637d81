// The apps room in the running launcher: installs through the status service, pages and
// books from the apps server, each on its own loopback port.

#include <gtest/gtest.h>

#include <thread>

#include "base/base64.h"
#include "base/http_client.h"
#include "base/path.h"
#include "http/http.h"
#include "tests/brand_fixtures/zip_fixtures.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::freeLoopbackAddr;
using testing::LauncherInstall;

// A fetch that fails comes back as a default response instead of an error. That lets start() poll
// the status service before it listens, and lets a test fail on the status or body it compares.
HttpResponse call(const std::string& url, const std::string& method = "GET", const std::string& body = "") {
  HttpRequest r;
  r.url = url;
  r.method = method;
  r.body = body;
  r.headers = {{"X-Tassiro", "1"}};
  r.timeout = 10s;
  auto resp = httpFetch(r);
  return resp ? *resp : HttpResponse{};
}

// Each test gets its own install and its own pair of free ports. The launcher runs only once
// start() is called, so a test can first put files in place or occupy a port.
class AppsE2E : public ::testing::Test {
 protected:
  AppsE2E()
      : status_(freeLoopbackAddr()),
        apps_(freeLoopbackAddr()),
        install_(false, Json{{"statusAddr", status_}, {"appsAddr", apps_}}) {}

  // Returns once the tray step is logged and the status service answers. The apps server is not
  // waited for, because one test runs without it. A failed ASSERT here leaves only this method;
  // the calling test goes on.
  void start() {
    child_ = install_.start({"uhilduv"});
    ASSERT_TRUE(child_);
    ASSERT_TRUE(install_.waitForLog("step tray: ready", 10s)) << install_.log();
    ASSERT_TRUE(velmora::testing::eventually([&] { return call(statusUrl("/apps/list")).status == 200; }))
        << install_.log();
  }
  ~AppsE2E() override { testing::endLauncher(child_.get()); }
  std::string statusUrl(const std::string& path) const { return "http://" + status_ + path; }
  std::string appsUrl(const std::string& path) const { return "http://" + apps_ + path; }
  // A reply that is not JSON becomes a null value, so a caller's check that "ok" is true fails.
  Json post(const std::string& path, const Json& body) {
    auto doc = parseJson(call(statusUrl(path), "POST", body.dump()).body);
    return doc ? *doc : Json();
  }
  fs::path appsDir() const { return install_.dataDir() / "apps"; }
  fs::path booksDir() const { return install_.root() / "home" / "Documents" / "Book Library"; }
  // Lists whatever lies in the apps folder except apps.json, so leftovers and dot-folders count
  // too. A missing folder gives an empty list through ec instead of an exception.
  std::vector<std::string> appFolders() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(appsDir(), ec)) {
      if (e.path().filename() != "apps.json") out.push_back(pathToUtf8(e.path().filename()));
    }
    return out;
  }

  // Members are initialized in this order, and install_ is built from both addresses, so the two
  // strings must stay ahead of it. child_ is null until start().
  std::string status_, apps_;
  LauncherInstall install_;
  std::unique_ptr<platform::Child> child_;
};

TEST_F(AppsE2E, ZipSiteLivesThroughItsWholeLife) {
  start();
  std::string zip = testing::makeZip(
      {{"game/index.html", "<script src=\"main.js\"></script>"}, {"game/main.js", "document.title = 'ok'"}});
  Json added =
      post("/apps/add", {{"name", "Game"}, {"file", "game.zip"}, {"data", crypto::base64Encode(zip)}});
  ASSERT_EQ(added["ok"], true) << added;
  std::string id = added["app"]["id"];
  Json other =
      post("/apps/add", {{"name", "Page"}, {"file", "p.html"}, {"data", crypto::base64Encode("<p>")}});
  ASSERT_EQ(other["ok"], true) << other;

  Json list = *parseJson(call(statusUrl("/apps/list")).body);
  EXPECT_EQ(list["origin"], "http://" + apps_);
  ASSERT_EQ(list["apps"].size(), 2u);
  // The request names only Page. Game is not listed and is expected behind it, at index 1, which
  // the update check below relies on.
  EXPECT_EQ(post("/apps/order", {{"ids", {other["app"]["id"]}}})["ok"], true);
  list = *parseJson(call(statusUrl("/apps/list")).body);
  EXPECT_EQ(list["apps"][0]["name"], "Page");

  // index.html lies inside game/, so the app's root has to redirect there for the relative main.js
  // to resolve beside it.
  HttpResponse open = call(appsUrl("/a/" + id + "/"));
  EXPECT_EQ(open.status, 302);
  EXPECT_EQ(open.header("location"), "/a/" + id + "/game/index.html");
  HttpResponse script = call(appsUrl("/a/" + id + "/game/main.js"));
  EXPECT_EQ(script.body, "document.title = 'ok'");
  EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script.header("content-security-policy").find("sandbox allow-scripts"), std::string::npos);

  EXPECT_EQ(post("/apps/update", {{"id", id}, {"name", "Game 2"}, {"color", "#123456"}})["ok"], true);
  list = *parseJson(call(statusUrl("/apps/list")).body);
  EXPECT_EQ(list["apps"][1]["name"], "Game 2");
  EXPECT_EQ(list["apps"][1]["color"], "#123456");

  EXPECT_EQ(post("/apps/delete", {{"id", id}})["ok"], true);
  EXPECT_EQ(call(appsUrl("/a/" + id + "/game/main.js")).status, 404);
  EXPECT_FALSE(fs::exists(appsDir() / id));
}

TEST_F(AppsE2E, HostileZipLeavesNothingOnDisk) {
  start();
  // The good entry comes first, so a refusal at the second must also leave nothing of the first.
  // From a folder apps/ID the bad name leads to evil.js in the data folder, and from apps/ID/files
  // to apps/evil.js, which appFolders() would list.
  std::string zip = testing::makeZip({{"index.html", "<p>"}, {"../../evil.js", "alert(1)"}});
  Json r = post("/apps/add", {{"name", "Evil"}, {"file", "evil.zip"}, {"data", crypto::base64Encode(zip)}});
  EXPECT_EQ(r, Json({{"ok", false}, {"error", "bad path in zip"}}));
  EXPECT_TRUE(appFolders().empty());
  EXPECT_FALSE(fs::exists(install_.dataDir() / "evil.js"));
  EXPECT_FALSE(fs::exists(install_.dataDir().parent_path() / "evil.js"));
  EXPECT_TRUE(parseJson(call(statusUrl("/apps/list")).body)->at("apps").empty());
}

TEST_F(AppsE2E, BookLibraryIsServedAndReported) {
  fs::create_directories(booksDir());
  testing::writeText(booksDir(), "index.html", "<h1>Library</h1>");
  testing::writeText(booksDir(), "book.pdf", "%PDF-1.4");
  start();
  EXPECT_EQ(call(statusUrl("/books/status")).body,
            R"({"ok":true,"found":true,"url":"http://)" + apps_ + R"(/books/"})");
  HttpResponse index = call(appsUrl("/books/"));
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<h1>Library</h1>");
  HttpResponse pdf = call(appsUrl("/books/book.pdf"));
  EXPECT_EQ(pdf.header("content-disposition"), "inline");
  EXPECT_EQ(pdf.header("content-type"), "application/pdf");
}

TEST_F(AppsE2E, OrphanFoldersOfAnInterruptedInstallAreSweptAtStart) {
  // This test writes no apps.json that could name these folders. The sweep has to be over when
  // start() returns, as the check after it does not wait.
  fs::create_directories(appsDir() / "0123456789ab" / "files");
  fs::create_directories(appsDir() / ".install-abcdefabcdef" / "files");
  start();
  EXPECT_TRUE(appFolders().empty());
}

TEST_F(AppsE2E, ATakenAppsPortIsLoggedAndTheStatusServiceRuns) {
  // Holds the port until the test ends, so the launcher cannot bind it.
  auto taken = http::Server::listen(apps_);
  ASSERT_TRUE(taken);
  start();
  EXPECT_TRUE(install_.waitForLog("apps endpoint not started: listen tcp " + apps_, 5s)) << install_.log();
  EXPECT_EQ(call(statusUrl("/apps/list")).status, 200);
}

}  // namespace
}  // namespace velmora
