#include "launcher/nearby/auto_connect.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/file.h"
#include "launcher/nearby/auto_connect.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

constexpr const char* kX = "0A:00:00:00:00:01";
constexpr const char* kY = "0A:00:00:00:00:02";
constexpr const char* kZ = "0A:00:00:00:00:03";

// A radio whose answers the test writes.
class FakeBt final : public platform::BtBackend {
 public:
  bool available() override { return true; }
  void close() override { closes++; }
  std::vector<platform::BtDevice> devices() override {
    std::lock_guard l(mu);
    return cached;
  }
  Result<std::shared_ptr<platform::Stream>> dial(const std::string&, const std::string&, bool) override {
    return fail("not here");
  }
  Status enableDiscovery() override {
    discoveries++;
    if (!discoveryError.empty()) return fail(discoveryError);
    return {};
  }
  Result<bool> hasService(const std::string& address, const std::string&) override {
    std::lock_guard l(mu);
    sdpAsked.push_back(address);
    auto it = sdp.find(address);
    if (it == sdp.end()) return fail("SDP: host is down");
    return it->second;
  }
  Result<std::vector<platform::BtDevice>> inquiry(int) override {
    std::lock_guard l(mu);
    inquiries++;
    return inRange;
  }
  Status listen(const std::string&, const std::string&, bool, platform::BtHandler) override { return {}; }
  bool listenLost() override { return lost; }
  std::vector<std::string> regInfo() override { return {}; }

  std::mutex mu;
  std::vector<platform::BtDevice> cached, inRange;
  std::map<std::string, bool> sdp;
  std::vector<std::string> sdpAsked;
  int inquiries = 0;
  std::atomic<int> discoveries{0}, closes{0};
  std::string discoveryError;
  std::atomic<bool> lost{false};
};

class FakeMesh final : public MeshPort {
 public:
  bool candidatePeer(const std::string& address, const std::string&) override {
    std::lock_guard l(mu);
    return linked.contains(address);
  }
  Status dialFeed(const std::string& address) override {
    std::lock_guard l(mu);
    dials.push_back(address);
    if (refuse.contains(address)) return fail("connect: refused");
    return {};
  }
  std::pair<Status, Status> registerServices() override {
    registrations++;
    return {Status{}, Status{}};
  }
  std::vector<std::string> linkedAddresses() override {
    std::lock_guard l(mu);
    return {linked.begin(), linked.end()};
  }
  bool visible() override { return isVisible; }
  size_t dialCount() {
    std::lock_guard l(mu);
    return dials.size();
  }

  std::mutex mu;
  std::vector<std::string> dials;
  std::set<std::string> linked, refuse;
  std::atomic<int> registrations{0};
  std::atomic<bool> isVisible{true};
};

platform::BtDevice dev(const std::string& addr, const std::string& name, bool paired = false) {
  return platform::BtDevice{addr, name, 0x5A020C, paired};
}

class AutoConnect : public ::testing::Test {
 protected:
  BtAuto& make() {
    a_ = std::make_unique<BtAuto>(bt_, nullptr, mesh_, clock_, dir_.path() / kKnownFile);
    return *a_;
  }
  // Runs one step and waits until every dial started so far has run to its end: a dial
  // logs "dial feed" before its task starts, and its outcome as the task's last step.
  void step(size_t dialsAfter) {
    a_->step();
    const auto started = static_cast<size_t>(logs_.count("bt: dial feed "));
    EXPECT_TRUE(velmora::testing::eventually([&] { return dialsEnded() == started; })) << logs_.all();
    EXPECT_EQ(mesh_.dialCount(), dialsAfter);
  }
  size_t dialsEnded() const {
    size_t n = 0;
    for (const std::string& l : logs_.lines()) {
      if (l.find("bt: feed link up ") != std::string::npos ||
          (l.find("bt: dial ") != std::string::npos && l.find(" failed: ") != std::string::npos))
        n++;
    }
    return n;
  }
  std::chrono::seconds waitOf(const std::string& addr) {
    auto t = a_->tryOf(addr);
    return t ? std::chrono::round<std::chrono::seconds>(t->next - clock_.now()) : 0s;
  }

  velmora::testing::LogCapture logs_;
  velmora::testing::TempDir dir_;
  FakeClock clock_;
  FakeBt bt_;
  FakeMesh mesh_;
  std::unique_ptr<BtAuto> a_;
};

TEST(Backoff, DoublesFromFiveSecondsToTenMinutes) {
  std::vector<int> want = {5, 10, 20, 40, 80, 160, 320, 600, 600, 600, 600, 600};
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(backoffFor(static_cast<int>(i)).count(), want[i]) << i;
}

TEST_F(AutoConnect, FailedDialsBackOffAndASuccessClearsThem) {
  auto& a = make();
  a.remember(kX, "desk", "");
  mesh_.refuse.insert(kX);
  step(1);
  EXPECT_EQ(waitOf(kX), 5s);
  step(1);  // not due yet
  clock_.advance(5s);
  step(2);
  EXPECT_EQ(waitOf(kX), 10s);
  clock_.advance(10s);
  step(3);
  EXPECT_EQ(waitOf(kX), 20s);
  EXPECT_EQ(a.tryOf(kX)->err, "connect: refused");
  a.remember(kX, "desk", "");
  EXPECT_FALSE(a.tryOf(kX));
}

TEST_F(AutoConnect, CandidatesAndSdpVerdicts) {
  auto& a = make();
  a.remember(kX, "known", "");
  bt_.cached = {dev(kY, "paired phone", true), dev("0A:00:00:00:00:09", "unpaired")};
  bt_.inRange = {dev(kZ, "BT-1A2B")};
  bt_.sdp = {{kY, false}};  // kZ: the query fails
  step(1);                  // only the remembered device dials; kY lacks the service, kZ's query failed
  EXPECT_EQ(mesh_.dials, std::vector<std::string>{kX});
  mesh_.linked.insert(kX);
  EXPECT_EQ(bt_.sdpAsked, (std::vector<std::string>{kY, kZ}));
  EXPECT_EQ(a.tryOf(kY)->sdp, -1);
  EXPECT_EQ(waitOf(kZ), 5s);
  clock_.advance(5s);
  bt_.sdp[kZ] = true;
  step(2);
  EXPECT_EQ(mesh_.dials.back(), kZ);
  EXPECT_EQ(bt_.sdpAsked, (std::vector<std::string>{kY, kZ, kZ}));  // kY's verdict is reused
  clock_.advance(601s);
  step(3);  // kZ is due again as well: a link up clears no back-off
  EXPECT_EQ(std::count(bt_.sdpAsked.begin(), bt_.sdpAsked.end(), kY),
            2);  // asked again once the verdict is old
  // The placeholder inquiry name shows as an unnamed candidate.
  bool unnamed = false;
  OrderedJson info = a.info();
  for (const auto& d : info["devices"]) unnamed |= d["name"] == "Unnamed VESKAR candidate";
  EXPECT_TRUE(unnamed);
}

TEST_F(AutoConnect, LinkedDevicesAreNotDialled) {
  auto& a = make();
  a.remember(kX, "known", "");
  mesh_.linked.insert(kX);
  step(0);
  EXPECT_EQ(a.info()["devices"][0]["status"], "linked");
}

TEST_F(AutoConnect, InquiryGapGrowsWithoutNewDevices) {
  make();
  bt_.inRange = {dev(kZ, "other")};
  bt_.sdp = {{kZ, false}};
  std::vector<int> at;
  for (int t = 0; t <= 240; t += 8) {
    int before = bt_.inquiries;
    step(0);
    if (bt_.inquiries > before) at.push_back(t);
    clock_.advance(8s);
  }
  // Gaps of 20, 30, 45, 60, 60 s, rounded up to the 8 s steps.
  EXPECT_EQ(at, (std::vector<int>{0, 24, 56, 104, 168, 232}));
}

TEST_F(AutoConnect, ScanNowMakesEverythingDue) {
  auto& a = make();
  a.remember(kX, "known", "");
  mesh_.refuse.insert(kX);
  step(1);
  int inq = bt_.inquiries;
  a.scanNow();
  (void)velmora::testing::eventually([&] { return mesh_.dialCount() >= 2; });
  EXPECT_EQ(mesh_.dialCount(), 2u);
  EXPECT_EQ(bt_.inquiries, inq + 1);
}

TEST_F(AutoConnect, HintsAreCheckedCappedAndRedialledSlowly) {
  auto& a = make();
  EXPECT_EQ(a.hint({{"id", "0a:00:00:00:00:01", "x"},
                    {"id", "0A0000000002", "y"},
                    {"id", " 0a:00:00:00:00:03 ", "z"}}),
            2);
  EXPECT_EQ(a.hint({{"id", kX, "x again"}}), 0);
  std::vector<BtHintIn> many;
  for (int i = 0; i < 300; i++)
    many.push_back({"", fmt::format("0B:00:00:00:{:02X}:{:02X}", i / 256, i % 256), ""});
  EXPECT_EQ(a.hint(many), 198);
  EXPECT_EQ(parseBtAddrAny("0a:00:00:00:00:01").error().message(), "bad BT address \"0a:00:00:00:00:01\"");
  mesh_.refuse.clear();
  a_ = std::make_unique<BtAuto>(bt_, nullptr, mesh_, clock_, dir_.path() / "other.json");
  a_->hint({{"id", kX, "x"}});
  step(1);
  clock_.advance(60s);
  a_->clearTry(kX);
  step(1);  // the hint dialled less than 120 s ago
  clock_.advance(61s);
  step(2);
}

TEST_F(AutoConnect, KnownStoreIsSortedIndentedAndPrivate) {
  auto& a = make();
  a.remember(kY, "BT-0F0F", "");
  a.remember(kY, "laptop", "x0123456789abcdef0123");
  a.remember(kY, "BT-1234", "");  // a placeholder never replaces a name
  a.remember(kX, "0A:00:00:00:00:01", "");
  auto file = dir_.path() / kKnownFile;
  std::string text = readFile(file).value();
  int64_t last = a.known()[kX].last;
  EXPECT_EQ(
      text,
      fmt::format("[\n {{\n  \"addr\": \"{}\",\n  \"last\": {}\n }},\n {{\n  \"addr\": \"{}\",\n  \"name\": "
                  "\"laptop\",\n  \"feedId\": \"x0123456789abcdef0123\",\n  \"last\": {}\n }}\n]",
                  kX, last, kY, a.known()[kY].last));
  EXPECT_EQ(testing::modeOf(file),
            testing::expectedMode(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
  EXPECT_EQ(loadKnown(file), a.known());
  EXPECT_TRUE(parseKnown("{\"addr\":1}").empty());
  EXPECT_EQ(parseKnown(R"([{"name":"no addr"},{"addr":"aa:bb:cc:dd:ee:ff"}])").size(), 1u);
}

TEST_F(AutoConnect, DiscoverabilityIsAssertedEveryMinuteUnlessHidden) {
  auto& a = make();
  step(0);
  EXPECT_EQ(bt_.discoveries, 1);
  clock_.advance(30s);
  step(0);
  EXPECT_EQ(bt_.discoveries, 1);
  clock_.advance(30s);
  bt_.discoveryError = "discoverable refused";
  step(0);
  EXPECT_EQ(bt_.discoveries, 2);
  EXPECT_EQ(a.info()["discoverable"], "not discoverable: discoverable refused");
  clock_.advance(60s);
  bt_.discoveryError.clear();
  step(0);
  EXPECT_EQ(mesh_.registrations, 1);  // the radio came back: services again
  EXPECT_EQ(bt_.closes, 1);
  mesh_.isVisible = false;
  clock_.advance(60s);
  step(0);
  EXPECT_EQ(bt_.discoveries, 3);  // not asked any more
  EXPECT_EQ(a.info()["discoverable"], "not discoverable: hidden by the page");
  mesh_.isVisible = true;
  bt_.lost = true;
  clock_.advance(60s);
  step(0);
  clock_.advance(60s);
  step(0);
  EXPECT_EQ(mesh_.registrations, 2);  // one loss, one re-registration
}

}  // namespace
}  // namespace velmora::nearby
