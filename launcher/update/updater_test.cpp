#include "launcher/update/updater.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "launcher/update/update_route.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/update_host/update_host.h"

namespace velmora::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;

constexpr const char* kManifestPath = "/velmora/latest.json";

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(pathToUtf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // A stand-in installer: notes its arguments beside the data folder.
  std::string installer() const {
    return "#!/bin/sh\necho \"$@\" > '" + pathToUtf8(data.path() / "installed") + "'\n";
  }

  UpdaterOptions options() {
    UpdaterOptions o;
    o.dir = data.path() / "updates";
    o.hosts = {host.host(), "127.0.0.1:1"};
    o.caFile = pathToUtf8(host.caFile());
    o.clock = &clock;
    o.processes = processes.get();
    o.anyLibreWolf = [this](std::string_view p) { return p == "uhilduv" && browser.load(); };
    o.busy = &busy;
    o.apply = [this](const fs::path& p) {
      std::lock_guard lock(mu);
      applied.push_back(p);
    };
    return o;
  }

  // Publishes a manifest offering body at /velmora/<name>, whole or in the given pieces.
  PkgRef offer(const std::string& body, int64_t version = 50, std::vector<size_t> cuts = {},
               const std::string& name = "Velmora-50.exe") {
    PkgRef ref{host.url("/velmora/" + name), crypto::sha256Hex(body), static_cast<int64_t>(body.size()), {}};
    size_t at = 0;
    cuts.push_back(body.size());
    if (cuts.size() > 1) {
      for (size_t i = 0; i < cuts.size(); i++) {
        std::string path = "/velmora/part" + std::to_string(i);
        host.set(path, {200, body.substr(at, cuts[i] - at)});
        ref.parts.push_back(host.url(path));
        at = cuts[i];
      }
    } else {
      host.set("/velmora/" + name, {200, body});
    }
    publish(ref, version);
    return ref;
  }

  void publish(const PkgRef& ref, int64_t version = 50) {
    Json core = {{"url", ref.url}, {"sha256", ref.sha256}, {"size", ref.size}};
    if (!ref.parts.empty()) core["parts"] = ref.parts;
    host.set(kManifestPath,
             {200, encodeJson(Json{{"name", "Velmora"}, {"version", version}, {"core", core}})});
  }

  testing::UpdateHost host;
  testing::TempDir data;
  FakeClock clock;
  std::unique_ptr<platform::Processes> processes = platform::makeProcesses();
  std::atomic<bool> browser{false};
  std::atomic<int> busy{0};
  std::mutex mu;
  std::vector<fs::path> applied;  // guarded by mu
};

TEST_F(UpdaterTest, CheckFindsNewerVersionAndDownloadMakesItReady) {
  Updater u(options());
  EXPECT_EQ(u.status(), (OrderedJson{{"current", 49}, {"latest", 0}, {"state", ""}}));
  PkgRef ref = offer("package bytes");
  // The digest is compared ignoring case.
  for (char& c : ref.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(ref);

  u.Check(false);
  EXPECT_EQ(u.status(), (OrderedJson{{"current", 49}, {"latest", 50}, {"state", "available"}}));
  ASSERT_TRUE(u.Download());
  EXPECT_EQ(u.state(), State::kReady);
  fs::path package = data.path() / "updates" / "Velmora-50.exe";
  EXPECT_EQ(readFile(package).value_or(""), "package bytes");
  EXPECT_EQ(filesIn(data.path() / "updates"), std::vector<std::string>{"Velmora-50.exe"});
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(applied, std::vector<fs::path>{package});
  }
  EXPECT_EQ(busy, 0);
  // "ready" is final: no further check reaches the host.
  u.Check(true);
  EXPECT_EQ(host.hits(kManifestPath), 1);
  EXPECT_EQ(u.state(), State::kReady);
  EXPECT_FALSE(u.Download());
}

TEST_F(UpdaterTest, SameVersionIsLatestAndDownloadRefuses) {
  Updater u(options());
  offer("x", 49);
  u.Check(false);
  EXPECT_EQ(u.status()["state"], "latest");
  EXPECT_EQ(u.status()["latest"], 49);
  auto r = u.Download();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no update");
  EXPECT_EQ(u.state(), State::kLatest);
  EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), 0);
}

TEST_F(UpdaterTest, UnforcedChecksAreThrottledForAMinute) {
  Updater u(options());
  offer("x");
  host.set(kManifestPath, {500, "down"});
  u.Check(false);
  EXPECT_EQ(u.state(), State::kError);
  u.Check(false);
  EXPECT_EQ(host.hits(kManifestPath), 1);
  clock.advance(59s);
  u.Check(false);
  EXPECT_EQ(host.hits(kManifestPath), 1);
  u.Check(true);
  EXPECT_EQ(host.hits(kManifestPath), 2) << "a forced check is not throttled";
  clock.advance(61s);
  offer("x");
  u.Check(false);
  EXPECT_EQ(host.hits(kManifestPath), 3);
  EXPECT_EQ(u.state(), State::kAvailable) << "the next good check leaves the error";
}

TEST_F(UpdaterTest, ManifestFailuresKeepTheLastGoodOne) {
  Updater u(options());
  offer("x", 50);
  u.Check(true);
  ASSERT_EQ(u.state(), State::kAvailable);
  struct Case {
    testing::HostReply reply;
    std::string error;
  } cases[] = {
      {{404, "no"}, "manifest: 404 Not Found"},
      {{200, std::string(kManifestLimit + 1, ' ')}, "manifest: larger than 65536 bytes"},
      {{200, "not json"}, "manifest: invalid JSON"},
      {{200, R"({"version":51,"core":{"url":"https://evil.example/velmora/a.exe"}})"}, "manifest: invalid"},
  };
  for (const Case& c : cases) {
    host.set(kManifestPath, c.reply);
    auto m = u.fetchManifest();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), c.error);
    u.Check(true);
    EXPECT_EQ(u.status(), (OrderedJson{{"current", 49}, {"latest", 50}, {"state", "error"}}));
  }
  UpdaterOptions o = options();
  o.hosts.updateHost = "127.0.0.1:1";  // nothing listens
  Updater offline(o);
  offline.Check(true);
  EXPECT_EQ(offline.state(), State::kError);
}

TEST_F(UpdaterTest, PartsAreJoinedIntoOneFileNamedAfterTheMainAddress) {
  Updater u(options());
  std::string body = "first piece|second piece|third";
  offer(body, 50, {12, 25});
  u.Check(true);
  ASSERT_TRUE(u.Download());
  EXPECT_EQ(readFile(data.path() / "updates" / "Velmora-50.exe").value_or(""), body);
  EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), 0) << "the parts replace the main address";
  EXPECT_EQ(host.hits("/velmora/part2"), 1);
}

TEST_F(UpdaterTest, FailedDownloadsLeaveNothingBehind) {
  const std::string body(100000, 'p');
  struct Case {
    const char* name;
    std::function<void(PkgRef&)> spoil;
    std::string error;
  } cases[] = {
      {"cut off",
       [&](PkgRef&) {
         host.set("/velmora/Velmora-50.exe", {200, body, 5000});
       },
       "http: "},
      {"not found",
       [&](PkgRef&) {
         host.set("/velmora/Velmora-50.exe", {404, "gone"});
       },
       "download: 404 Not Found"},
      {"wrong size", [](PkgRef& r) { r.size += 1; }, "size mismatch"},
      {"wrong digest", [](PkgRef& r) { r.sha256 = std::string(64, '0'); }, "sha256 mismatch"},
      {"second part missing",
       [&](PkgRef& r) {
         r.parts = {host.url("/velmora/Velmora-50.exe"), host.url("/velmora/nothing")};
       },
       "download: 404 Not Found"},
      {"over the cap",
       [&](PkgRef& r) {
         r.parts = {r.url, r.url};
       },
       "download: larger than 150000 bytes"},
      {"bad name", [&](PkgRef& r) { r.url = host.url("/velmora/setup.zip"); }, "bad package name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterOptions o = options();
    o.packageLimit = 150000;
    Updater u(o);
    PkgRef ref = offer(body);
    c.spoil(ref);
    publish(ref);
    int packageHits = host.hits("/velmora/Velmora-50.exe");
    u.Check(true);
    ASSERT_EQ(u.state(), State::kAvailable);
    auto r = u.Download();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    EXPECT_EQ(u.state(), State::kError);
    EXPECT_TRUE(filesIn(data.path() / "updates").empty()) << "only the .part was written, and it is gone";
    if (std::string(c.name) == "bad name") {
      EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), packageHits) << "refused before any fetch";
    }
    std::lock_guard lock(mu);
    EXPECT_TRUE(applied.empty());
  }
}

// A check that starts while another one fetches must not set "available" again under a
// download that the first one let start.
TEST_F(UpdaterTest, OverlappingChecksAndDownloadsDoNotDisturbEachOther) {
  Updater u(options());
  PkgRef ref = offer("the package");
  testing::HostReply held{
      200, encodeJson(Json{{"version", 50}, {"core", {{"url", ref.url}, {"sha256", ref.sha256}}}}), SIZE_MAX,
      true};
  host.set(kManifestPath, held);
  std::jthread first([&] { u.Check(true); });
  ASSERT_TRUE(host.waitForHits(kManifestPath, 1, 5s));
  EXPECT_EQ(u.state(), State::kChecking);
  u.Check(true);  // returns at once
  EXPECT_EQ(host.hits(kManifestPath), 1);
  host.release();
  first.join();
  ASSERT_EQ(u.state(), State::kAvailable);

  host.set("/velmora/Velmora-50.exe", {200, "the package", SIZE_MAX, true});
  std::jthread download([&] { EXPECT_TRUE(u.Download()); });
  ASSERT_TRUE(host.waitForHits("/velmora/Velmora-50.exe", 1, 5s));
  EXPECT_EQ(u.state(), State::kDownloading);
  EXPECT_EQ(busy, 1) << "a download keeps the launcher alive";
  u.Check(true);
  EXPECT_FALSE(u.Download());
  EXPECT_EQ(u.state(), State::kDownloading);
  host.release();
  download.join();
  EXPECT_EQ(u.state(), State::kReady);
  EXPECT_EQ(readFile(data.path() / "updates" / "Velmora-50.exe").value_or(""), "the package");
  EXPECT_EQ(host.hits(kManifestPath), 1);
  EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), 1);
}

TEST_F(UpdaterTest, VerifiedPackageIsKeptAcrossRunsAndLeftoversAreRemoved) {
  fs::path dir = data.path() / "updates";
  testing::writeText(dir, "Velmora-50.exe", "the package");
  testing::writeText(dir, "Velmora-48.exe", "old installer");
  testing::writeText(dir, "Velmora-50.exe.part", "cut off");
  offer("the package");
  {
    Updater u(options());
    u.start();
    EXPECT_FALSE(fs::exists(dir / "Velmora-50.exe.part")) << "no download runs at start";
    u.Check(true);
    ASSERT_TRUE(u.Download());
  }
  EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), 0);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"Velmora-50.exe"});

  // A package in place that does not match is fetched again.
  testing::writeText(dir, "Velmora-50.exe", "tampered!!!");
  Updater again(options());
  again.Check(true);
  ASSERT_TRUE(again.Download());
  EXPECT_EQ(host.hits("/velmora/Velmora-50.exe"), 1);
  EXPECT_EQ(readFile(dir / "Velmora-50.exe").value_or(""), "the package");
}

TEST_F(UpdaterTest, InstallerWaitsForTheBrowsersThenStartsSilently) {
  testing::LogCapture log;
  UpdaterOptions o = options();
  o.apply = {};
  Updater u(o);
  offer(installer());
  browser = true;
  u.Check(true);
  ASSERT_TRUE(u.Download());
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  EXPECT_EQ(busy, 1) << "a waiting install keeps the launcher alive";
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  EXPECT_FALSE(fs::exists(data.path() / "installed")) << "a browser still runs";
  browser = false;
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return fs::exists(data.path() / "installed") && busy == 0; }));
  EXPECT_TRUE(eventually([&] { return readFile(data.path() / "installed").value_or("") == "/S\n"; }));
  EXPECT_TRUE(log.has("update: running Velmora-50.exe /S")) << log.all();
}

TEST_F(UpdaterTest, PeriodicCheckWaits45SecondsThenEverySixHours) {
  Updater u(options());
  offer("x", 49);
  u.start();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(44s);
  EXPECT_EQ(host.hits(kManifestPath), 0);
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return host.hits(kManifestPath) == 1 && clock.sleepers() == 1; }));
  clock.advance(6h);
  EXPECT_TRUE(eventually([&] { return host.hits(kManifestPath) == 2; }));
}

// The route on a hub of its own, served over loopback.
class TestHub final : public services::ServiceHub {
 public:
  http::Router& router() override { return router_; }
  const services::StatusOptions& options() const override { return options_; }
  void own(std::shared_ptr<void> object) override { owned_.push_back(std::move(object)); }
  services::StatusOptions options_;
  http::Router router_;
  std::vector<std::shared_ptr<void>> owned_;
};

TEST_F(UpdaterTest, UpdateRouteChecksDownloadsAndAnswersAtOnce) {
  offer(installer());
  TestHub hub;
  hub.options_.folders.dataDir = data.path();
  hub.options_.settings.updateHost = host.host();
  hub.options_.settings.caFile = pathToUtf8(host.caFile());
  hub.options_.clock = &clock;
  ASSERT_TRUE(startUpdater(hub, {processes.get(), [](std::string_view) { return false; }, &busy}));
  http::testing::TestServer server(std::ref(hub.router_));
  auto get = [&](const std::string& query) {
    return http::testing::fetch(server.url("/update" + query), "GET", {{"X-Tassiro", "1"}});
  };
  auto state = [&] { return parseJson(get("?force=0").body).value_or(Json{})["state"]; };

  EXPECT_EQ(http::testing::fetch(server.url("/update")).status, 403);
  auto first = get("");
  EXPECT_EQ(first.status, 200);
  // The check it started runs meanwhile: the answer finds it begun or not yet.
  EXPECT_TRUE(first.body == "{\"current\":49,\"latest\":0,\"state\":\"\"}\n" ||
              first.body == "{\"current\":49,\"latest\":0,\"state\":\"checking\"}\n")
      << first.body;
  ASSERT_TRUE(eventually([&] { return state() == "available"; }));
  EXPECT_EQ(host.hits(kManifestPath), 1) << "the unforced checks of the polls were throttled";
  get("?force=1");
  EXPECT_TRUE(eventually([&] { return host.hits(kManifestPath) == 2; }));
  ASSERT_TRUE(eventually([&] { return state() == "available"; }));
  get("?go=1");
  ASSERT_TRUE(eventually([&] { return state() == "ready"; }));
  EXPECT_TRUE(eventually([&] { return fs::exists(data.path() / "installed"); }));
}

}  // namespace
}  // namespace velmora::update
