// The real launcher on the simulated radio: its radar lists what the air advertises, raises
// "near" and "follow" alerts on the air's driven clock, and keeps the user's marks across a
// restart.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/http_client.h"
#include "base/json.h"
#include "base/path.h"
#include "http/http.h"
#include "platform/sim/sim_air_clock.h"
#include "platform/sim/sim_bluetooth.h"
#include "platform/sim/sim_le.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/os_helpers.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::freeLoopbackPort;
using testing::LauncherInstall;

constexpr uint64_t kTag = 0xC1'22'33'44'55'66;
const std::string kTagAddr = "C1:22:33:44:55:66";

struct Launcher {
  explicit Launcher(LauncherInstall& in) : child(in.start({"uhilduv"})) {
    EXPECT_TRUE(child);
    EXPECT_TRUE(in.waitForLog("step tray: ready", 10s)) << in.log();
  }
  ~Launcher() { stop(); }
  void stop() { testing::endLauncher(child.get()); }
  std::unique_ptr<platform::Child> child;
};

class RadarEndToEnd : public ::testing::Test {
 protected:
  RadarEndToEnd()
      : port_(freeLoopbackPort()),
        install_(false, Json{{"bluetooth", "sim:" + pathToUtf8(air_.path())},
                             {"statusAddr", "127.0.0.1:" + std::to_string(port_)},
                             {"btSimName", "Velmora PC"}}) {}

  Result<HttpResponse> call(const std::string& target, const std::string& body = {}) {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port_) + target;
    r.method = body.empty() ? "GET" : "POST";
    r.body = body;
    r.headers = {{"X-Tassiro", "1"}};
    r.timeout = 5s;
    return httpFetch(r);
  }
  // Polls /radar/list until pred holds for the reply; the last reply either way.
  Json listUntil(const std::function<bool(const Json&)>& pred) {
    Json last;
    bool met = velmora::testing::eventually(
        [&] {
          auto r = call("/radar/list");
          if (!r || r->status != 200) return false;
          auto j = parseJson(r->body);
          if (!j) return false;
          last = *j;
          return pred(last);
        },
        10s);
    if (!met) ADD_FAILURE() << "condition not met; last list: " << last.dump();
    return last;
  }
  static const Json* device(const Json& list, const std::string& addr) {
    for (const Json& d : list["devices"])
      if (d["addr"] == addr) return &d;
    return nullptr;
  }
  static bool hasAlert(const Json& list, const std::string& kind, const std::string& addr) {
    for (const Json& a : list["alerts"])
      if (a["kind"] == kind && a["addr"] == addr) return true;
    return false;
  }
  void advertise(uint64_t addr, int rssi, std::string data) {
    platform::LeAdvert a;
    a.addr = addr;
    a.addrType = 1;
    a.rssi = rssi;
    a.data = std::move(data);
    ASSERT_TRUE(platform::SimLe::writeAdvert(air_.path(), a));
  }

  testing::TempDir air_;
  uint16_t port_;
  LauncherInstall install_;
};

TEST_F(RadarEndToEnd, ListsAnAdvertisedTrackerAndRaisesItsAlertsOnTheDrivenClock) {
  ASSERT_NE(port_, 0);
  advertise(kTag, -88, std::string("\x05\xFF\x4C\x00\x12\x19", 6));
  ASSERT_TRUE(platform::SimBt::writeDevice(air_.path(),
                                           {"02:00:00:00:00:0A", "Naabri telefon", 0x5A020C, false}, true));
  Launcher launcher(install_);

  Json list = listUntil([](const Json& j) { return j["le"] == "on" && device(j, kTagAddr) != nullptr; });
  const Json* tag = device(list, kTagAddr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ((*tag)["type"], "tracker");
  EXPECT_EQ((*tag)["kind"], "AirTag / Find My");
  EXPECT_EQ((*tag)["maker"], "Apple");
  EXPECT_EQ((*tag)["tracker"], true);
  EXPECT_EQ((*tag)["random"], true);
  EXPECT_EQ((*tag)["bars"], 1);
  EXPECT_EQ((*tag)["band"], "far");
  // A plain device of the air advertises its name and answers the classic inquiry.
  list = listUntil([](const Json& j) { return device(j, "02:00:00:00:00:0A") != nullptr; });
  EXPECT_EQ((*device(list, "02:00:00:00:00:0A"))["name"], "Naabri telefon");
  EXPECT_EQ((*device(list, "02:00:00:00:00:0A"))["type"], "phone");

  // Move the air's clock in steps shorter than the 180 s presence gap; the tag is heard
  // at every tick, so it stays with the user.
  for (int step = 1; step <= 4; step++) {
    auto offset = std::chrono::milliseconds(step * 170'000);
    int64_t before = (*device(list, kTagAddr))["last"].get<int64_t>();
    platform::SimAirClock::setOffset(air_.path(), offset);
    list = listUntil([&](const Json& j) {
      const Json* d = device(j, kTagAddr);
      return d != nullptr && (*d)["last"].get<int64_t>() >= before + 169'000;
    });
    if (step == 1) advertise(0xD0'00'00'00'00'01, -55, std::string("\x06\x09Kella", 7));
  }
  list = listUntil([](const Json& j) { return hasAlert(j, "follow", kTagAddr); });
  for (const Json& a : list["alerts"]) {
    if (a["kind"] == "follow") {
      EXPECT_EQ(a["text"], "Tracker with you for 11 min: AirTag / Find My");
    }
  }
  EXPECT_FALSE(hasAlert(list, "near", "02:00:00:00:00:0A")) << "seen within 30 s of the start";
  list = listUntil([](const Json& j) { return hasAlert(j, "near", "D0:00:00:00:00:01"); });
  EXPECT_FALSE(hasAlert(list, "near", kTagAddr));

  // Marks and calibrations survive a restart; live values do not.
  auto known = call("/radar/known", R"({"addr":")" + kTagAddr + R"(","known":true,"label":"Võtmed"})");
  ASSERT_TRUE(known && known->status == 200) << (known ? known->body : known.error().message());
  auto cal = call("/radar/calibrate", R"({"addr":"D0:00:00:00:00:01"})");
  ASSERT_TRUE(cal && cal->status == 200) << (cal ? cal->body : cal.error().message());
  launcher.stop();
  ASSERT_TRUE(fs::exists(install_.dataDir() / "radar.json"));
  EXPECT_EQ(testing::modeOf(install_.dataDir() / "radar.json"), testing::expectedMode(fs::perms(0600)));
  fs::remove_all(platform::SimBt::deviceFolder(air_.path(), kTagAddr));

  Launcher again(install_);
  list = listUntil([](const Json& j) { return j["le"] == "on" && device(j, kTagAddr) != nullptr; });
  tag = device(list, kTagAddr);
  EXPECT_EQ((*tag)["known"], true);
  EXPECT_EQ((*tag)["label"], "Võtmed");
  EXPECT_EQ((*tag)["dist"], -1);
  EXPECT_FALSE(tag->contains("rssi"));
  const Json* watch = device(list, "D0:00:00:00:00:01");
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->contains("cal"));
}

TEST_F(RadarEndToEnd, BluetoothOffStartsNoWatcher) {
  LauncherInstall off(false, Json{{"statusAddr", "127.0.0.1:" + std::to_string(port_)}});
  Launcher launcher(off);
  Json list = listUntil([](const Json& j) { return j.contains("le"); });
  EXPECT_EQ(list["le"], "off");
  EXPECT_EQ(list["devices"], Json::array());
  EXPECT_EQ(off.log().find("BLE watcher"), std::string::npos);
}

}  // namespace
}  // namespace velmora
