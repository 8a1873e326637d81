// Every media route and its refusals over real loopback HTTP.
#include "launcher/media/media_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>
#include <thread>

#include "base/file.h"
#include "launcher/media/testing/library_fixture.h"
#include "platform/tcp.h"
#include "tests/support/audio_tag_fixtures.h"
#include "tests/support/test_server.h"

namespace velmora::media {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::testing::fetch;
using ::testing::HasSubstr;
using testing::makeFile;

using Headers = std::vector<std::pair<std::string, std::string>>;
// Guarded routes need both parts: X-Tassiro must be present, and an Origin, when sent, must be
// acceptable. Dropping the first or using a foreign web origin gives 403.
const Headers kPage{{"X-Tassiro", "1"}, {"Origin", "moz-extension://abc"}};
// The explicit length 8 covers just the PNG signature. The text after it is no image data, so a
// test that stores this value relies on the signature being enough.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "thumbnail";
// The script element makes this the case that the content security policies on images and cover
// art must keep inert.
const std::string kSvg = "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>";

// Decompresses a whole gzip body in memory. Adding 16 to MAX_WBITS makes zlib expect a gzip
// wrapper, so a plain zlib or uncompressed body fails the final check. Truncated input ends the
// loop with an error code instead of spinning, because inflate stops returning Z_OK once it can
// make no progress.
std::string gunzip(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is the number of bytes this round
    // produced; the last round rarely fills the buffer.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

// A body that does not parse is recorded as a failure with its text, and an empty value is
// returned so the test can go on.
Json json(const HttpResponse& r) {
  auto doc = parseJson(r.body);
  EXPECT_TRUE(doc) << r.body;
  return doc ? *doc : Json();
}

// The four libraries on one router, as the status service mounts them.
class MediaRoutes : public ::testing::Test {
 protected:
  // The member initializers have already started the server when this body runs. Mounting is still
  // in time, because the handler looks at router_ per request and no test has sent one yet.
  MediaRoutes() {
    fs::create_directories(f_.videos());
    video_ = f_.video();
    music_ = f_.library("music");
    images_ = f_.library("images");
    books_ = f_.library("ebooks");
    for (Media* m : {video_.get(), images_.get(), music_.get(), books_.get()}) registerMedia(router_, *m);
  }
  std::string url(const std::string& target) const { return server_->url(target); }
  HttpResponse get(const std::string& target, Headers h = kPage) { return fetch(url(target), "GET", h); }
  HttpResponse post(const std::string& target, std::string body, Headers h = kPage) {
    return fetch(url(target), "POST", h, std::move(body));
  }
  // The token travels in the query because this route is loaded without the page headers. The
  // extra text is appended as it is, so it must bring its own ampersand, as in "&art=1".
  std::string fileURL(Media& m, const std::string& id, const std::string& extra = "") const {
    return "/" + m.Prefix().substr(1) + "/file?t=" + m.Token() + "&id=" + id + extra;
  }
  // The one item of a library's listing.
  MediaItem onlyItem(Media& m) {
    auto items = m.ListCached(true);
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a value. An empty
    // listing therefore needs the fallback item below instead of items[0].
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? MediaItem{} : items[0];
  }

  // Declaration order matters: members are destroyed in reverse, so the server goes first, then
  // the router, then the libraries its routes refer to, and the fixture last.
  testing::LibraryFixture f_;
  std::unique_ptr<Media> video_, music_, images_, books_;
  http::Router router_;
  // The second value, 300 ms, is the write limit that the pick test outlasts on purpose with its
  // 600 ms wait.
  http::ServerOptions options_{std::chrono::milliseconds(3000), std::chrono::milliseconds(300)};
  std::unique_ptr<http::testing::TestServer> server_ = std::make_unique<http::testing::TestServer>(
      [this](http::Request& r, http::ResponseWriter& w) { router_(r, w); }, options_);
};

TEST_F(MediaRoutes, RoutesAreMountedInOrderAndOnlyTheVideoLibraryTakesUploads) {
  for (const char* p : {"/media", "/images", "/music", "/ebooks"}) {
    for (const char* r : {"/folders", "/pick", "/list", "/edit", "/thumb", "/file", "/open", "/roots"})
      EXPECT_TRUE(router_.has(std::string(p) + r)) << p << r;
  }
  EXPECT_TRUE(router_.has("/media/upload"));
  EXPECT_FALSE(router_.has("/music/upload"));
}

// The guard comes before a route's own method check: a GET on an open route without X-Tassiro is
// 403, while the same GET with the page headers gets as far as 405.
TEST_F(MediaRoutes, GuardedRoutesRefuseForeignCallers) {
  for (const char* route : {"/media/list", "/media/folders", "/media/roots", "/music/open", "/images/edit"}) {
    EXPECT_EQ(get(route, {}).status, 403) << route << ": no X-Tassiro";
    EXPECT_EQ(get(route, {{"X-Tassiro", "1"}, {"Origin", "https://evil.example"}}).status, 403) << route;
    // The connection itself is loopback and no Origin is sent, so the Host name alone causes this
    // refusal. That covers a foreign name that resolves to this machine.
    EXPECT_EQ(fetch(url(route), "GET", {{"X-Tassiro", "1"}, {"Host", "evil.example:80"}}).status, 403)
        << route;
    EXPECT_EQ(fetch(url(route), "PUT", kPage).status, 403) << route;
  }
  // A browser cannot put its custom header on a preflight, so OPTIONS has to succeed without
  // X-Tassiro or the real request would never follow.
  auto preflight = fetch(url("/media/list"), "OPTIONS", {{"Origin", "moz-extension://abc"}});
  EXPECT_EQ(preflight.status, 204);
}

TEST_F(MediaRoutes, ListIsGzippedWhenAcceptedAndItemsAreNullWhenEmpty) {
  auto empty = json(get("/ebooks/list"));
  // An empty library yields null rather than an empty array, so a reader of the listing must
  // handle both shapes.
  EXPECT_TRUE(empty["items"].is_null());
  EXPECT_EQ(empty["token"], books_->Token());
  EXPECT_EQ(empty["roots"], Json::array({(f_.home / "Documents").string()}));

  makeFile(f_.videos() / "a.mp4", "aaaa", 1000);
  Headers gz = kPage;
  gz.emplace_back("Accept-Encoding", "gzip");
  auto r = get("/media/list", gz);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-encoding"), "gzip");
  EXPECT_THAT(r.header("vary"), HasSubstr("Accept-Encoding"));
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("content-type"), "application/json");
  auto doc = parseJson(gunzip(r.body));
  ASSERT_TRUE(doc);
  ASSERT_EQ((*doc)["items"].size(), 1u);
  const Json& item = (*doc)["items"][0];
  EXPECT_EQ(item["name"], "a.mp4");
  // File times are given in seconds and listed in milliseconds: 1000 becomes 1000000.
  EXPECT_EQ(item["mtime"], 1000000);
  EXPECT_EQ(item["playable"], true);
  // Fields that do not apply are left out rather than sent as null or false. The upload test shows
  // the case where lib is present.
  EXPECT_FALSE(item.contains("lib"));
  EXPECT_FALSE(item.contains("art"));

  // Cached for 30 s unless fresh=1.
  makeFile(f_.videos() / "b.mp4");
  // b.mp4 is already on disk here; the count of 1 comes from the listing kept since the gzip
  // request.
  EXPECT_EQ(json(get("/media/list"))["items"].size(), 1u);
  EXPECT_EQ(json(get("/media/list?fresh=1"))["items"].size(), 2u);
}

TEST_F(MediaRoutes, FileServesRangesAndConditionalsWithPerKindHeaders) {
  std::string movie;
  // A repeating alphabet makes a wrong offset visible. Offset 4990 is letter 24 of its round (4990
  // - 191 * 26), so the open-ended range below must return "yzabcdefgh".
  for (int i = 0; i < 5000; i++) movie += static_cast<char>('a' + i % 26);
  makeFile(f_.videos() / "clip.mp4", movie, 1'700'000'000);
  MediaItem clip = onlyItem(*video_);
  std::string u = url(fileURL(*video_, clip.ID));

  // Both ends of a byte range are inclusive, so 0-0 asks for one byte, not none.
  auto one = fetch(u, "GET", {{"Range", "bytes=0-0"}});
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.body, "a");
  EXPECT_EQ(one.header("content-range"), "bytes 0-0/5000");
  EXPECT_EQ(one.header("content-type"), "video/mp4");
  EXPECT_EQ(one.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(one.header("cache-control"), "private, max-age=3600");
  EXPECT_EQ(one.header("content-security-policy"), "");
  // Without an ETag, revalidation rests on Last-Modified alone, which the 304 check below sends
  // back unchanged.
  EXPECT_EQ(one.header("etag"), "");

  auto tail = fetch(u, "GET", {{"Range", "bytes=4990-"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, movie.substr(4990));
  auto multi = fetch(u, "GET", {{"Range", "bytes=0-1,10-11"}});
  EXPECT_EQ(multi.status, 206);
  EXPECT_THAT(multi.header("content-type"), HasSubstr("multipart/byteranges"));
  // The file has 5000 bytes, so a range starting at 6000 cannot be satisfied, unlike 4990-, which
  // is cut at the end.
  EXPECT_EQ(fetch(u, "GET", {{"Range", "bytes=6000-"}}).status, 416);
  auto whole = fetch(u, "GET", {{"Origin", "moz-extension://abc"}});
  EXPECT_EQ(whole.body, movie);
  EXPECT_EQ(whole.header("access-control-allow-origin"), "moz-extension://abc");
  // The allowed origin is echoed from the request and the response may be cached for an hour, so
  // caches must keep answers for different origins apart.
  EXPECT_EQ(whole.header("vary"), "Origin");
  std::string modified = whole.header("last-modified");
  EXPECT_EQ(modified, "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(fetch(u, "GET", {{"If-Modified-Since", modified}}).status, 304);
  auto head = fetch(u, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "5000");

  makeFile(f_.home / "Pictures" / "p.svg", kSvg);
  auto img = fetch(url(fileURL(*images_, onlyItem(*images_).ID)));
  EXPECT_EQ(img.header("content-type"), "image/svg+xml");
  // An SVG opened as a document could run its script; sandbox and default-src 'none' stop that,
  // while inline styles stay allowed so drawings keep their look.
  EXPECT_EQ(img.header("content-security-policy"), "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  makeFile(f_.home / "Documents" / "b.pdf", "%PDF-1.4");
  auto pdf = fetch(url(fileURL(*books_, onlyItem(*books_).ID)));
  EXPECT_EQ(pdf.header("content-type"), "application/pdf");
  EXPECT_EQ(pdf.header("content-disposition"), "inline");
  EXPECT_EQ(pdf.header("content-security-policy"), "default-src 'none'; frame-ancestors 'self'");
}

// Each case changes one thing about a request that would otherwise succeed. Refused callers get
// 403, while ids that name no servable file get 404, including a valid id with padding added.
TEST_F(MediaRoutes, FileRefusals) {
  makeFile(f_.videos() / "clip.mp4", "clip");
  std::string id = onlyItem(*video_).ID;
  struct Case {
    const char* name;
    std::string target;
    std::string method;
    Headers headers;
    long status;
  } cases[] = {
      {"wrong token", "/media/file?t=" + std::string(32, '0') + "&id=" + id, "GET", {}, 403},
      {"another library's token", "/media/file?t=" + music_->Token() + "&id=" + id, "GET", {}, 403},
      {"no token", "/media/file?id=" + id, "GET", {}, 403},
      {"foreign origin", fileURL(*video_, id), "GET", {{"Origin", "https://evil.example"}}, 403},
      {"file origin", fileURL(*video_, id), "GET", {{"Origin", "file://"}}, 403},
      {"rebinding host", fileURL(*video_, id), "GET", {{"Host", "evil.example:25345"}}, 403},
      {"host without port", fileURL(*video_, id), "GET", {{"Host", "127.0.0.1"}}, 403},
      {"post", fileURL(*video_, id), "POST", {}, 403},
      {"unknown id", fileURL(*video_, mediaID(0, "nope.mp4")), "GET", {}, 404},
      {"escaping id", fileURL(*video_, mediaID(0, "../../../etc/passwd")), "GET", {}, 404},
      {"padded id", fileURL(*video_, id + "="), "GET", {}, 404},
      {"art of a library without tags serves the file", fileURL(*video_, id, "&art=1"), "GET", {}, 200},
  };
  for (const auto& c : cases) {
    auto r = fetch(url(c.target), c.method, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "forbidden\n") << c.name;
    }
    // All the 404 cases share one body, so the answer does not reveal whether an id was unknown,
    // malformed or pointing outside the library.
    if (c.status == 404) {
      EXPECT_EQ(r.body, "404 page not found\n") << c.name;
    }
  }
}

// Both links end in .mp4, so a check of the link's own name would let them through. The target of
// clip.mp4 even lies inside the library folder, which leaves its .html type as the reason to
// refuse it.
TEST_F(MediaRoutes, LinkedFilesAreServedByTheirTargetsTypeOnlyWhenItBelongs) {
  makeFile(f_.tmp.path() / "page.html", "<script>steal()</script>");
  makeFile(f_.videos() / "real.html", "<script>steal()</script>");
  fs::create_symlink(f_.videos() / "real.html", f_.videos() / "clip.mp4");
  fs::create_symlink(f_.tmp.path() / "page.html", f_.videos() / "out.mp4");
  for (const char* rel : {"clip.mp4", "out.mp4"})
    EXPECT_EQ(fetch(url(fileURL(*video_, mediaID(0, rel)))).status, 404) << rel;
}

TEST_F(MediaRoutes, CoverArtComesFromItsOffsetUnderASandbox) {
  using namespace fixtures;
  // A tag holding a title and a picture, followed by filler in place of audio. The picture thus
  // sits in the middle of the file, and serving it needs the right offset and length.
  std::string song =
      tag(3, frame(3, "TIT2", text("Laul")) + frame(3, "APIC", apic("image/svg+xml", "", kSvg))) +
      std::string(1000, '\xFF');
  makeFile(f_.home / "Music" / "laul.mp3", song);
  makeFile(f_.home / "Music" / "bare.mp3", std::string(500, '\xFF'));
  auto items = music_->ListCached(true);
  ASSERT_EQ(items.size(), 2u);
  // Items are told apart by name, so the test does not depend on the listing's order.
  for (const auto& item : items) {
    auto r = fetch(url(fileURL(*music_, item.ID, "&art=1")));
    if (item.Name == "bare.mp3") {
      // In a library that reads tags, asking for art that is not there is a 404. In the video
      // library the same query serves the file itself.
      EXPECT_EQ(r.status, 404);
      continue;
    }
    EXPECT_TRUE(item.Art);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kSvg);
    EXPECT_EQ(r.header("content-type"), "image/svg+xml");
    EXPECT_EQ(r.header("content-security-policy"), "default-src 'none'; sandbox")
        << "art may not run a script";
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    // The range is ignored and the full picture comes back, not its first byte.
    EXPECT_EQ(fetch(url(fileURL(*music_, item.ID, "&art=1")), "GET", {{"Range", "bytes=0-0"}}).body, kSvg)
        << "no ranges on art";
    auto file = fetch(url(fileURL(*music_, item.ID)));
    EXPECT_EQ(file.body, song);
    EXPECT_EQ(file.header("content-type"), "audio/mpeg");
  }
}

TEST_F(MediaRoutes, RootsAndFoldersRoutes) {
  fs::path a = f_.tmp.path() / "a";
  fs::create_directories(a);
  auto r = post("/music/roots", Json{{"roots", Json::array({a.string()})}}.dump());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json(r)["roots"], Json::array({a.string()}));
  EXPECT_EQ(json(get("/music/roots"))["roots"], Json::array({a.string()}));

  // A rejected list is answered with 409 and a JSON error.
  auto bad = post("/music/roots", Json{{"roots", Json::array()}}.dump());
  EXPECT_EQ(bad.status, 409);
  EXPECT_EQ(json(bad)["error"], "1-32 folders");
  EXPECT_EQ(json(post("/music/roots", R"({"roots":["rel"]})"))["error"], "absolute path required");
  // 70000 bytes exceed kRootsBodyLimit, which is 65536.
  EXPECT_EQ(post("/music/roots", std::string(70000, ' ')).status, 409) << "over the limit: no roots";

  // Removing the last custom folder does not leave the library without one: it falls back to the
  // default, and custom turns false again.
  auto report = json(post("/music/folders", Json{{"remove", a.string()}}.dump()));
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["folders"][0]["path"], (f_.home / "Music").string());
  EXPECT_EQ(report["custom"], false);
  EXPECT_EQ(json(get("/music/folders"))["default"], (f_.home / "Music").string());
  EXPECT_EQ(json(post("/music/folders", "not json"))["ok"], true) << "a broken body changes nothing";
}

TEST_F(MediaRoutes, PickRepliesWithTheReportAndOneDialogAtATime) {
  auto g = fetch(url("/media/pick"), "GET", kPage);
  EXPECT_EQ(g.status, 405);
  EXPECT_EQ(g.body, "");

  fs::path chosen = f_.tmp.path() / "chosen";
  fs::create_directories(chosen);
  // Answers are used up in order, one for each dialog that opens. The refused second request opens
  // none, so the cancellation is still next in line afterwards.
  f_.picker.scriptAnswers({chosen.string(), fail(platform::kPickCancelled), fail("folder dialog failed")});
  // The dialog stays open longer than the server's write limit; the answer still arrives.
  f_.picker.hold();
  // The request blocks until the dialog is answered, so it needs its own thread while the test
  // sends another.
  auto first = std::async(std::launch::async, [&] { return post("/media/pick", R"({"add":true})"); });
  // Without this wait the second request could arrive first and open the dialog itself.
  ASSERT_TRUE(f_.picker.waitOpen(5s));
  // Sent to another library on purpose: the limit of one dialog is shared between libraries, not
  // kept per library.
  auto second = post("/images/pick", "{}");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(json(second)["error"], "a folder dialog is already open");
  std::this_thread::sleep_for(600ms);
  f_.picker.release();
  auto r = first.get();
  EXPECT_EQ(r.status, 200);
  Json report = json(r);
  ASSERT_EQ(report["folders"].size(), 2u);
  EXPECT_EQ(report["folders"][1]["path"], chosen.string()) << "added after the default";
  EXPECT_EQ(report["custom"], true);
  ASSERT_FALSE(f_.picker.shown().empty());
  EXPECT_EQ(f_.picker.shown()[0].title, "Choose the Media folder");
  EXPECT_EQ(f_.picker.shown()[0].start, f_.videos().string());

  auto cancelled = post("/media/pick", "{}");
  // Cancelling is a normal outcome with status 200 and the unchanged folders; a dialog that fails
  // gives 409.
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(json(cancelled)["cancelled"], true);
  EXPECT_EQ(json(cancelled)["folders"].size(), 2u);
  auto failed = post("/media/pick", "{}");
  EXPECT_EQ(failed.status, 409);
  EXPECT_EQ(json(failed)["error"], "folder dialog failed");
  EXPECT_EQ(f_.picker.shown().back().title, "Choose the Media folder");
}

TEST_F(MediaRoutes, EditAndThumbnail) {
  makeFile(f_.videos() / "a.mp4");
  std::string id = onlyItem(*video_).ID;
  EXPECT_EQ(get("/media/edit").status, 405);
  EXPECT_EQ(post("/media/edit", "{broken").status, 400);
  // The body exceeds the 65536-byte edit limit, so its closing quote and brace are lost and it no
  // longer parses.
  EXPECT_EQ(post("/media/edit", R"({"title":")" + std::string(70000, 'x') + R"("})").status, 400)
      << "cut off";
  EXPECT_EQ(post("/media/edit", R"({"id":"0.Li4vZXRjL3Bhc3N3ZA","title":"x"})").status, 404);

  // A title is kept to one line, so its tab becomes a space, while the description keeps its line
  // break.
  auto e = post("/media/edit", Json{{"id", id}, {"title", "Mine\tnow"}, {"desc", "two\nlines"}}.dump());
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(json(e)["edit"], (Json{{"title", "Mine now"}, {"desc", "two\nlines"}}));
  // No fresh=1 here: an edit must show in the listing at once, not after the cache expires.
  Json item = json(get("/media/list"))["items"][0];
  EXPECT_EQ(item["ctitle"], "Mine now");

  // Posting is guarded by the page headers, reading by the token, which is why the token is added
  // for the GET requests only.
  std::string thumb = "/media/thumb?id=" + id;
  auto gif = post(thumb, "GIF89a-----");
  EXPECT_EQ(gif.status, 409);
  EXPECT_EQ(json(gif)["error"], "unsupported image");
  // One byte over 3 MiB (3 * 1048576 + 1). Size has its own status, 413, whereas an unsupported
  // format gives 409.
  EXPECT_EQ(post(thumb, std::string(3145729, '\xFF')).status, 413);
  EXPECT_EQ(fetch(url(thumb + "&t=" + video_->Token())).status, 404) << "no thumbnail yet";
  auto stored = post(thumb, kPng);
  EXPECT_EQ(stored.status, 200);
  int64_t stamp = json(stored)["edit"]["thumb"].get<int64_t>();
  EXPECT_GT(stamp, 0);
  EXPECT_EQ(json(get("/media/list"))["items"][0]["thumb"], stamp);

  auto t = fetch(url(thumb + "&t=" + video_->Token()));
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.body, kPng);
  EXPECT_EQ(t.header("content-type"), "image/png");
  EXPECT_EQ(t.header("content-security-policy"), "default-src 'none'; sandbox");
  // A browser may keep the picture for 365 days (31536000 seconds) without asking again.
  EXPECT_EQ(t.header("cache-control"), "private, max-age=31536000, immutable");
  EXPECT_EQ(fetch(url(thumb + "&t=" + music_->Token())).status, 403);
  EXPECT_EQ(fetch(url(thumb + "&t=" + video_->Token()), "GET", {{"Origin", "https://x.example"}}).status,
            403);

  // An empty body deletes the thumbnail and leaves the title and description alone; reset below
  // clears the whole edit.
  auto removed = post(thumb, "");
  EXPECT_EQ(json(removed)["edit"], (Json{{"title", "Mine now"}, {"desc", "two\nlines"}}));
  EXPECT_EQ(fetch(url(thumb + "&t=" + video_->Token())).status, 404);
  auto reset = post("/media/edit", Json{{"id", id}, {"reset", true}}.dump());
  EXPECT_EQ(json(reset)["edit"], Json::object());
  EXPECT_FALSE(json(get("/media/list"))["items"][0].contains("ctitle"));
}

TEST_F(MediaRoutes, OpenResolvesAndHandsThePathToTheDesktop) {
  makeFile(f_.videos() / "a.mp4");
  std::string id = onlyItem(*video_).ID;
  EXPECT_EQ(get("/media/open").status, 405);
  auto ok = post("/media/open", Json{{"id", id}, {"folder", true}}.dump());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(json(ok), (Json{{"ok", true}}));
  // The opener receives the file's full path, even with folder set, and exactly once.
  EXPECT_EQ(f_.opened, std::vector<fs::path>{f_.videos() / "a.mp4"});
  auto missing = post("/media/open", R"({"id":"0.bm9wZS5tcDQ"})");
  EXPECT_EQ(missing.status, 409);
  EXPECT_EQ(json(missing)["error"], "not found");

  // Cleared before the second library is built, which then needs its own router and server because
  // video_ already holds the /media routes here.
  f_.canOpen = false;
  auto noOpen = f_.video();
  http::Router router;
  registerMedia(router, *noOpen);
  http::testing::TestServer other([&](http::Request& r, http::ResponseWriter& w) { router(r, w); });
  auto unsupported = fetch(other.url("/media/open"), "POST", kPage, Json{{"id", id}}.dump());
  EXPECT_EQ(unsupported.status, 409);
  EXPECT_EQ(json(unsupported)["error"], "unsupported");
}

TEST_F(MediaRoutes, UploadStreamsNamesAndRefuses) {
  EXPECT_EQ(get("/media/upload?name=a.mp4").status, 405);
  // %5C is a backslash, which is no path separator on POSIX systems, so the route has to cut at it
  // itself to get from "..\..\evil.mp4" to "evil.mp4".
  auto r = post("/media/upload?name=..%5C..%5Cevil.mp4", "movie bytes");
  EXPECT_EQ(r.status, 200);
  Json first = json(r);
  EXPECT_EQ(first["name"], "evil.mp4");
  EXPECT_EQ(readFile(f_.uploads() / "evil.mp4").value_or(""), "movie bytes");
  // A taken name gets a number instead of replacing the earlier upload.
  EXPECT_EQ(json(post("/media/upload?name=evil.mp4", "again"))["name"], "evil (2).mp4");

  Json list = json(get("/media/list"));
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["lib"], "Uploads");
  EXPECT_EQ(fetch(url(fileURL(*video_, first["id"].get<std::string>()))).body, "movie bytes");

  for (auto [name, body, error] : {std::tuple{"notes.txt", "x", "not a media file"},
                                   {"movie", "x", "bad file name"},
                                   {"clip.mp4", "", "empty file"}}) {
    auto bad = post(std::string("/media/upload?name=") + name, body);
    EXPECT_EQ(bad.status, 409) << name;
    EXPECT_EQ(json(bad)["error"], error);
  }
}

TEST_F(MediaRoutes, UploadCutOffMidwayLeavesNothingAndTheServerServesOn) {
  // is_empty throws on a missing folder, so it must exist before the polling below starts.
  fs::create_directories(f_.uploads());
  auto c = platform::dialTcp("127.0.0.1", server_->server().port(), 2s);
  ASSERT_TRUE(c);
  // Written by hand because the client has to stop midway: 10000000 bytes are announced and 300000
  // sent, so the server keeps waiting for the rest. The Host port need not match the server's.
  std::string head =
      "POST /media/upload?name=cut.mp4 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Tassiro: 1\r\n"
      "Content-Length: 10000000\r\n\r\n";
  ASSERT_TRUE((*c)->writeAll(head + std::string(300000, 'c')));
  // The part file exists while the body streams in.
  for (int i = 0; i < 100 && fs::is_empty(f_.uploads()); i++) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::is_empty(f_.uploads()));
  (*c)->close();
  // Cleanup happens on the server's side after it notices the closed connection, so the test polls
  // for up to 2 seconds (100 * 20 ms).
  for (int i = 0; i < 100 && !fs::is_empty(f_.uploads()); i++) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::is_empty(f_.uploads())) << "the temporary file went with the client";
  // A slow upload is not cut by the server's write limit either.
  EXPECT_EQ(json(post("/media/upload?name=ok.mp4", std::string(1 << 20, 'o')))["name"], "ok.mp4");
}

}  // namespace
}  // namespace velmora::media
