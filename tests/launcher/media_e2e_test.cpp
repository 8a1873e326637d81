// The media libraries of the real launcher binary, driven as the start page drives them:
// pick a folder (the scripted dialog), list it, play a video by byte range, read a song's
// tags and cover art, retitle and thumbnail an item, upload a file and find it listed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/http_client.h"
#include "tests/support/audio_tag_fixtures.h"
#include "tests/support/launcher_install.h"
#include "tests/support/ports.h"
#include "tests/support/processes.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::LauncherInstall;

// The eight signature bytes of a PNG and five more: enough to be recognised by its start, though
// no picture could be decoded from it. The tests compare these 13 bytes to see that images come
// back unchanged.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "cover";

// Runs one launcher per test, on its own port and with its own folders. The dialog is replaced by
// a file: pick() writes the answer there and then posts the request that makes the launcher read
// it. Requests go through call(), and json() parses the replies.
class MediaE2E : public ::testing::Test {
 protected:
  MediaE2E()
      : install_(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port_)},
                             {"folderPicker", "sim:" + answer_.string()}}) {
    child_ = install_.start({"uhilduv"});
    EXPECT_TRUE(child_);
    // Any answer on the status port will do, whatever its status; from then on requests can be
    // sent.
    EXPECT_TRUE(testing::statusOf(port_, 10s)) << install_.log();
  }
  // The launcher is ended here, before the members go, so its install and media folders are not
  // removed while it still uses them.
  ~MediaE2E() override { testing::endLauncher(child_.get()); }

  // The default header marks a request as coming from the page; the list route answers 403 without
  // it. Headers passed in replace it rather than add to it. A failed exchange is recorded and
  // gives an empty response, so the caller's checks go on.
  HttpResponse call(const std::string& method, const std::string& target, std::string body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {{"X-Tassiro", "1"}}) {
    HttpRequest r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(port_) + target;
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 20s;
    auto resp = httpFetch(r);
    EXPECT_TRUE(resp) << target;
    return resp ? *resp : HttpResponse{};
  }
  // Bad JSON is recorded with its text and becomes a null value, so the caller can carry on.
  Json json(const HttpResponse& r) {
    auto doc = parseJson(r.body);
    EXPECT_TRUE(doc) << r.body;
    return doc ? *doc : Json();
  }
  // Picks folder in the library's dialog, replacing its roots.
  Json pick(const std::string& prefix, const fs::path& folder) {
    // The answer must be in the file before the POST, since the simulated dialog takes it from
    // there while the request is handled.
    testing::writeText(answer_.parent_path(), answer_.filename().string(), folder.string() + "\n");
    auto r = call("POST", prefix + "/pick", R"({"add":false})");
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r);
  }
  // Finds the first item with this file name. A missing one fails the test with the whole list in
  // the message and gives an empty object.
  Json itemNamed(const Json& list, const std::string& name) {
    for (const auto& i : list["items"]) {
      if (i["name"] == name) return i;
    }
    ADD_FAILURE() << name << " not listed: " << list.dump();
    return Json::object();
  }

  // The order of these members matters: answer_ is built from files_, and install_ writes port_
  // and answer_ into the settings. Members are built in the order of declaration, so install_ has
  // to follow the other three.
  uint16_t port_ = testing::freeLoopbackPort();
  velmora::testing::TempDir files_;
  fs::path answer_ = files_.path() / "pick-answer.txt";
  LauncherInstall install_;
  std::unique_ptr<platform::Child> child_;
};

TEST_F(MediaE2E, APageUsesEveryLibraryRoute) {
  fs::path films = files_.path() / "Filmid";
  std::string movie;
  // Byte n is the digit n % 10, so a range read from the wrong offset shows: bytes 1000 to 1009
  // must be "0123456789".
  for (int i = 0; i < 100000; i++) movie += static_cast<char>('0' + i % 10);
  testing::writeText(films, "Suvi/clip.mp4", movie);

  Json report = pick("/media", films);
  // One folder was picked, but two are reported: the second is the one that takes uploads.
  ASSERT_EQ(report["folders"].size(), 2u) << report.dump();
  EXPECT_EQ(report["folders"][0]["path"], films.string());
  EXPECT_EQ(report["folders"][1]["upload"], true);

  Json list = json(call("GET", "/media/list"));
  std::string token = list["token"];
  EXPECT_EQ(token.size(), 32u);
  Json clip = itemNamed(list, "clip.mp4");
  EXPECT_EQ(clip["folder"], "Suvi");
  std::string file = "/media/file?t=" + token + "&id=" + clip["id"].get<std::string>();
  // Both ends of a byte range count, so 1000-1009 is ten bytes. These headers replace the page
  // header, which leaves the token in the address as what admits the request.
  auto part = call("GET", file, {}, {{"Range", "bytes=1000-1009"}, {"Origin", "moz-extension://velmora"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, movie.substr(1000, 10));
  EXPECT_EQ(part.header("content-type"), "video/mp4");
  EXPECT_EQ(part.header("access-control-allow-origin"), "moz-extension://velmora");
  // This call does carry the page header; a wrong token is refused all the same.
  EXPECT_EQ(call("GET", "/media/file?t=wrong&id=" + clip["id"].get<std::string>()).status, 403);

  // Music: tags and cover art from the file itself.
  using namespace media::fixtures;
  fs::path music = files_.path() / "Muusika";
  // An ID3v2.4 tag with title, artist, album and attached picture, followed by 4000 filler bytes
  // in place of sound.
  std::string song =
      tag(4, frame(4, "TIT2", text("Laul", 3)) + frame(4, "TPE1", text("Ann")) +
                 frame(4, "TALB", text("Album")) + frame(4, "APIC", apic("image/png", "", kPng))) +
      std::string(4000, '\xFF');
  testing::writeText(music, "laul.mp3", song);
  pick("/music", music);
  Json songs = json(call("GET", "/music/list"));
  Json laul = itemNamed(songs, "laul.mp3");
  EXPECT_EQ(laul["title"], "Laul");
  EXPECT_EQ(laul["artist"], "Ann");
  EXPECT_EQ(laul["album"], "Album");
  EXPECT_EQ(laul["art"], true);
  auto art = call("GET", "/music/file?t=" + songs["token"].get<std::string>() +
                             "&id=" + laul["id"].get<std::string>() + "&art=1");
  EXPECT_EQ(art.status, 200);
  EXPECT_EQ(art.body, kPng);
  // With this policy a browser that opens the picture as a page loads and runs nothing from it.
  EXPECT_EQ(art.header("content-security-policy"), "default-src 'none'; sandbox");

  // Retitle and thumbnail the clip.
  std::string id = clip["id"];
  auto edit = call("POST", "/media/edit", Json{{"id", id}, {"title", "Summer"}}.dump());
  EXPECT_EQ(json(edit)["edit"]["title"], "Summer");
  EXPECT_EQ(call("POST", "/media/thumb?id=" + id, kPng).status, 200);
  // The list is fetched again because the earlier clip is a copy from before the edit. The item
  // keeps its file name; the new title stands beside it in ctitle.
  clip = itemNamed(json(call("GET", "/media/list")), "clip.mp4");
  EXPECT_EQ(clip["ctitle"], "Summer");
  EXPECT_GT(clip["thumb"].get<int64_t>(), 0);
  // The token is from the first list, so it has to stay valid through edits and through picks in
  // another library.
  auto thumb = call("GET", "/media/thumb?t=" + token + "&id=" + id);
  EXPECT_EQ(thumb.body, kPng);
  EXPECT_EQ(thumb.header("content-type"), "image/png");
  EXPECT_TRUE(fs::exists(install_.dataDir() / "media-edits.json"));

  // Upload, then find it listed under "Uploads".
  auto up = call("POST", "/media/upload?name=" + std::string("Minu%20video.webm"), std::string(300000, 'w'));
  EXPECT_EQ(up.status, 200) << up.body;
  // The %20 in the address is decoded before the name is used.
  EXPECT_EQ(json(up)["name"], "Minu video.webm");
  Json uploaded = itemNamed(json(call("GET", "/media/list")), "Minu video.webm");
  EXPECT_EQ(uploaded["lib"], "Uploads");
  // The upload's answer carries the same id as the list, so an uploaded file can be addressed
  // without searching for it.
  EXPECT_EQ(uploaded["id"], json(up)["id"]);
  EXPECT_EQ(uploaded["size"], 300000);

  // The picked roots are stored for the next start.
  auto roots = readFile(install_.dataDir() / "media.json");
  ASSERT_TRUE(roots);
  EXPECT_THAT(*roots, HasSubstr(films.string()));
  // The mask keeps the nine read, write and execute bits; the stored folders are readable and
  // writable by the owner alone.
  EXPECT_EQ(fs::status(install_.dataDir() / "media.json").permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(MediaE2E, CancelledAndRefusedPicksAnswerAndTheLauncherServesOn) {
  // An empty answer file plays the user closing the dialog. That is an ordinary outcome, so the
  // reply is 200 with a flag and not an error.
  testing::writeText(answer_.parent_path(), answer_.filename().string(), "");
  auto cancelled = call("POST", "/images/pick", "{}");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(json(cancelled)["cancelled"], true);
  // This folder is never created, so the pick has a path but is refused with 409 and a reason.
  testing::writeText(answer_.parent_path(), answer_.filename().string(), (files_.path() / "gone").string());
  auto missing = call("POST", "/images/pick", "{}");
  EXPECT_EQ(missing.status, 409);
  EXPECT_THAT(json(missing)["error"].get<std::string>(), HasSubstr("not a folder: "));
  EXPECT_EQ(call("GET", "/images/pick").status, 405);
  // The second pair of braces is an empty header list, which drops the default page header.
  EXPECT_EQ(call("GET", "/images/list", {}, {}).status, 403) << "no page header";
  EXPECT_FALSE(child_->waitFor(0ms));
}

}  // namespace
}  // namespace velmora
