/*
 * Drives the radar registry through its public calls, with hand-built advertisements and inquiry
 * results, a fake clock and a store in a temporary folder. Time moves only when a test advances
 * the clock, so the alert and eviction tests can place each observation exactly. The tests then
 * read the result back from the lists, the alerts or the saved file.
 */
#include "launcher/radar/radar.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "launcher/radar/radar.h"
#include "launcher/radar/radar_json.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::radar {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Takes ints so values above 0x7F need no casts at the call, and builds the string byte by byte so
// a 0x00 inside the data doesn't end it.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}
// One advertisement field: a length byte, the type 0x09 for a complete name, then the name. The
// length counts the type byte too, so the 10 bytes of "Pixel Buds" give 11.
std::string nameAd(std::string_view name) {
  return std::string(1, static_cast<char>(name.size() + 1)) + "\x09" + std::string(name);
}
// The leading 5 counts the five bytes after it. The tests below expect a device that sends this to
// be a tracker of the kind "AirTag / Find My".
const std::string kAirTag = bytes({5, 0xFF, 0x4C, 0x00, 0x12, 0x19});

platform::LeAdvert advert(uint64_t addr, int rssi, std::string data = {}) {
  platform::LeAdvert a;
  a.addr = addr;
  a.rssi = rssi;
  a.data = std::move(data);
  return a;
}

// The pointer leads into the list passed in, so it is good only until that list is changed or
// assigned again.
const RadarDev* find(const std::vector<RadarDev>& list, std::string_view addr) {
  for (const auto& d : list)
    if (d.Addr == addr) return &d;
  return nullptr;
}

class RadarTest : public ::testing::Test {
 protected:
  fs::path store() const { return dir_.path() / "data" / "radar.json"; }
  // Each call builds a new registry on the same path and clock, so a second call in one test acts
  // as a restart of the launcher.
  std::unique_ptr<Radar> make(Radar::LinkedSource linked = {}) {
    return std::make_unique<Radar>(store(), clock_, std::move(linked));
  }
  testing::TempDir dir_;
  FakeClock clock_;
};

TEST_F(RadarTest, LeObservationFillsTheRecord) {
  auto radar = make();
  // The second field lists one 16-bit service, low byte first, which is why 0x2C, 0xFE comes out
  // as "FE2C".
  platform::LeAdvert a = advert(0xAABBCCDDEEFF, -50, nameAd("Pixel Buds") + bytes({3, 0x03, 0x2C, 0xFE}));
  a.addrType = 1;
  a.tx = 100;  // absurd: ignored
  radar->FeedLE(a);
  auto list = radar->List();
  ASSERT_EQ(list.size(), 1u);
  const RadarDev& d = list[0];
  EXPECT_EQ(d.Addr, "AA:BB:CC:DD:EE:FF");
  EXPECT_TRUE(d.Random);
  EXPECT_EQ(d.Name, "Pixel Buds");
  EXPECT_EQ(d.Type, "headphones");
  EXPECT_EQ(d.Via, "le");
  EXPECT_FALSE(d.Tx.has_value());
  EXPECT_EQ(d.Services, (std::vector<std::string>{"FE2C"}));
  EXPECT_DOUBLE_EQ(d.RSSI, -50);
  // The signal is 6 dB stronger than the one-metre reference, so the distance falls below 1 m.
  EXPECT_DOUBLE_EQ(d.Dist, 0.5);  // headphones: -56 at 1 m
  EXPECT_EQ(d.Bars, 4);
  EXPECT_EQ(d.Band, "near");
  EXPECT_EQ(d.Count, 1);
}

TEST_F(RadarTest, SignalOutsideTheRealRangeIsNotASample) {
  auto radar = make();
  for (int rssi : {127, 21, -127}) radar->FeedLE(advert(1, rssi));
  auto list = radar->List();
  // The device is still listed: an unusable signal drops the sample, not the sighting.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].RSSI, 0) << "+127 is the kernel's 'not available', never 0.1 m";
  EXPECT_EQ(list[0].Dist, -1);
  EXPECT_EQ(list[0].Bars, 0);
  EXPECT_TRUE(radar->Alerts(0).empty());
}

TEST_F(RadarTest, NearAlertWaitsOutTheStartGraceAndComesOnce) {
  auto radar = make();
  radar->FeedLE(advert(1, -65));  // ~3 m, within 30 s of start
  clock_.advance(5min);
  radar->FeedLE(advert(2, -65));
  radar->FeedLE(advert(2, -65));
  auto alerts = radar->Alerts(0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Kind, "near");
  EXPECT_EQ(alerts[0].Addr, "00:00:00:00:00:02");
  EXPECT_EQ(alerts[0].Text, "New device nearby: 00:00:00:00:00:02 (~2 m)");
  // The first ID shows that device 1, heard during the grace, didn't use one up.
  EXPECT_EQ(alerts[0].ID, 1);
}

TEST_F(RadarTest, TrackerWithTheUserForTenMinutesRaisesOneFollowAlert) {
  auto radar = make();
  // Twelve sightings, 60 s apart, from 0 to 660 s. The one at 600 s completes the ten minutes, and
  // the one at 660 s must not raise a second alert. At -90 the tracker is too weak for a near
  // alert to mix in.
  for (int s = 0; s <= 11 * 60; s += 60) {
    radar->FeedLE(advert(7, -90, kAirTag));
    if (s < 600) {
      EXPECT_TRUE(radar->Alerts(0).empty()) << s;
    }
    clock_.advance(60s);
  }
  auto alerts = radar->Alerts(0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Kind, "follow");
  EXPECT_EQ(alerts[0].Text, "Tracker with you for 10 min: AirTag / Find My");
}

TEST_F(RadarTest, GapOverThreeMinutesRestartsTheFollowCount) {
  auto radar = make();
  radar->FeedLE(advert(7, -90, kAirTag));
  clock_.advance(9min);
  radar->FeedLE(advert(7, -90, kAirTag));  // 9 min apart: a new presence
  // Three minutes exactly is not over the limit, so the presence that began at 9 min goes on. Had
  // it still counted from 0, the sighting at 12 min would already raise the alert.
  clock_.advance(3min);
  radar->FeedLE(advert(7, -90, kAirTag));
  EXPECT_TRUE(radar->Alerts(0).empty());
  // Sightings at 14.5, 17 and 19.5 min. The last is 10.5 min after the presence began at 9 min,
  // but would be only 7.5 min after a restart at 12 min, so the alert also proves that the
  // three-minute gap didn't restart the count.
  for (int i = 0; i < 3; i++) {
    clock_.advance(150s);
    radar->FeedLE(advert(7, -90, kAirTag));
  }
  ASSERT_EQ(radar->Alerts(0).size(), 1u);
  EXPECT_EQ(radar->Alerts(0)[0].Text, "Tracker with you for 10 min: AirTag / Find My");
}

TEST_F(RadarTest, KnownDevicesRaiseNothing) {
  auto radar = make();
  radar->FeedLE(advert(7, -90, kAirTag));
  ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:07", true, std::nullopt));
  // Twelve minutes of strong signal with short gaps would meet the conditions of both alert kinds
  // if the device weren't known.
  for (int i = 0; i < 12; i++) {
    clock_.advance(60s);
    radar->FeedLE(advert(7, -50, kAirTag));
  }
  EXPECT_TRUE(radar->Alerts(0).empty());
}

TEST_F(RadarTest, AlertListKeepsTheNewestFiftyAndSinceOfAnEarlierRunReadsAsZero) {
  auto radar = make();
  // Moves past the start grace, so each of the 51 new devices raises a near alert. The list holds
  // 50, so ID 1 drops out.
  clock_.advance(1min);
  for (uint64_t a = 1; a <= 51; a++) radar->FeedLE(advert(a, -50));
  auto all = radar->Alerts(0);
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all.front().ID, 2);
  EXPECT_EQ(all.back().ID, 51);
  auto later = radar->Alerts(40);
  ASSERT_EQ(later.size(), 11u);
  EXPECT_EQ(later.front().ID, 41);
  // The next ID is 52. A since of 52 can't come from this run and reads as 0, while 51 is the
  // newest alert and has nothing after it.
  EXPECT_EQ(radar->Alerts(52).size(), 50u) << "a page polling with an old run's ID sees this run's alerts";
  EXPECT_EQ(radar->Alerts(51).size(), 0u);
  EXPECT_EQ(parseSince("40abc"), 40);
  EXPECT_EQ(parseSince("x"), 0);
  EXPECT_EQ(parseSince("99999999999999999999999"), INT64_MAX);
}

TEST_F(RadarTest, EvictionSparesKnownDevicesAndTrackers) {
  auto radar = make();
  radar->FeedLE(advert(1, -70));  // oldest, marked known
  ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:01", true, std::nullopt));
  clock_.advance(1s);
  radar->FeedLE(advert(2, -70, kAirTag));  // next oldest, a tracker
  // Brings the registry to exactly 600 devices. The clock moves between them so that their ages
  // differ and device 3 is clearly the oldest one that may go.
  for (uint64_t a = 3; a <= 600; a++) {
    clock_.advance(1ms);
    radar->FeedLE(advert(a, -70));
  }
  clock_.advance(1s);
  radar->FeedLE(advert(601, -70));
  auto list = radar->List();
  EXPECT_EQ(list.size(), 600u);
  EXPECT_NE(find(list, "00:00:00:00:00:01"), nullptr);
  EXPECT_NE(find(list, "00:00:00:00:00:02"), nullptr);
  EXPECT_EQ(find(list, "00:00:00:00:00:03"), nullptr) << "the oldest plain device goes";
  // A flood of one-off addresses never pushes out a tracker seen every 2 s.
  for (uint64_t a = 1000; a < 11000; a++) {
    // 500 tracker sightings among 10000 other addresses, one before every 20 of them.
    if (a % 20 == 0) {
      clock_.advance(2s);
      radar->FeedLE(advert(2, -70, kAirTag));
    }
    // The product differs for each a and starts at 7919000, so no address repeats or meets the
    // ones from 1 to 601.
    radar->FeedLE(advert(a * 7919, -80));
  }
  list = radar->List();
  EXPECT_EQ(list.size(), 600u);
  EXPECT_NE(find(list, "00:00:00:00:00:02"), nullptr);
}

// The names differ only in case and still pair the two records. The classic one has no signal of
// its own and takes the LE one's, while Dup on the LE record holds the classic address.
TEST_F(RadarTest, ClassicTwinOfAnLeDeviceSharesItsSignal) {
  auto radar = make();
  radar->FeedLE(advert(0x10, -65, nameAd("Jaan's Phone")));
  radar->FeedClassic({{"00:00:00:00:00:20", "jaan's phone", 0x5A020C, false}});
  // A remote-name timeout reports the address as the name; the real name stays.
  radar->FeedClassic({{"00:00:00:00:00:20", "00:00:00:00:00:20", 0, false}});
  auto list = radar->List();
  const RadarDev* le = find(list, "00:00:00:00:00:10");
  const RadarDev* classic = find(list, "00:00:00:00:00:20");
  ASSERT_TRUE(le && classic);
  EXPECT_EQ(classic->Name, "jaan's phone");
  EXPECT_EQ(classic->Via, "both");
  EXPECT_DOUBLE_EQ(classic->RSSI, le->RSSI);
  EXPECT_DOUBLE_EQ(classic->Dist, le->Dist);
  EXPECT_EQ(le->Dup, "00:00:00:00:00:20");
  EXPECT_EQ(classic->Type, "phone");
}

TEST_F(RadarTest, LinkedDeviceWithoutSignalListsNearWithThreeBars) {
  bt::LinkedDevices links{{"aa:bb:cc:dd:ee:01", {1234, "Tahvel"}}};
  // The source reads links by reference, so editing the map later changes what the next List sees.
  auto radar = make([&] { return links; });
  // Nothing was fed: listing alone adds the linked device, with its address in upper case.
  auto list = radar->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Addr, "AA:BB:CC:DD:EE:01");
  EXPECT_TRUE(list[0].Linked);
  EXPECT_EQ(list[0].LinkedSince, 1234);
  EXPECT_EQ(list[0].Name, "Tahvel");
  EXPECT_EQ(list[0].Via, "classic");
  EXPECT_DOUBLE_EQ(list[0].Dist, 1.5);
  EXPECT_EQ(list[0].Band, "near");
  EXPECT_EQ(list[0].Bars, 3);
  // Ending the link clears the flag but keeps the device in the list.
  links.clear();
  EXPECT_FALSE(radar->List()[0].Linked);
}

TEST_F(RadarTest, CalibrateNeedsASignalAndMakesTheDistanceOneMetre) {
  auto radar = make();
  radar->FeedClassic({{"00:00:00:00:00:05", "Kõlar", 0, false}});
  // Refused because an inquiry brought no signal; the next address is refused because it is
  // unknown.
  EXPECT_FALSE(radar->Calibrate("00:00:00:00:00:05"));
  EXPECT_FALSE(radar->Calibrate("00:00:00:00:00:06"));
  radar->FeedLE(advert(5, -80));
  // The spaces around the address are trimmed. The current -80 becomes the one-metre reference, so
  // the distance is exactly 1.
  EXPECT_TRUE(radar->Calibrate(" 00:00:00:00:00:05 "));
  auto list = radar->List();
  EXPECT_EQ(list[0].Cal, -80);
  EXPECT_DOUBLE_EQ(list[0].Dist, 1.0);
}

TEST_F(RadarTest, LabelIsCutAtSixtyBytesOnACharacterBoundary) {
  auto radar = make();
  radar->FeedLE(advert(5, -80));
  EXPECT_FALSE(radar->SetKnown("00:00:00:00:00:09", true, "x"));
  // Sixty letters remain, so the spaces are trimmed before the cut; otherwise the two leading ones
  // would take up room.
  ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:05", std::nullopt, "  " + std::string(70, 'a') + "  "));
  EXPECT_EQ(radar->List()[0].Label, std::string(60, 'a'));
  std::string estonian;
  for (int i = 0; i < 35; i++) estonian += "\xC3\xB5";  // 70 bytes of two-byte letters
  // 71 bytes: one for the "a" and two for each letter. A cut at 60 would split the 30th letter, so
  // the label ends after 29 of them, at 1 + 58 = 59 bytes.
  ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:05", std::nullopt, "a" + estonian));
  std::string label = radar->List()[0].Label;
  EXPECT_EQ(label.size(), 59u);
  EXPECT_TRUE(parseJson(Json(label).dump()).has_value()) << "still valid UTF-8";
  radar->Forget("00:00:00:00:00:05");
  EXPECT_TRUE(radar->List().empty());
}

TEST_F(RadarTest, StoreRoundTripKeepsMarksAndDropsLiveValues) {
  {
    auto radar = make();
    radar->FeedLE(advert(5, -70, kAirTag));
    ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:05", true, "Võtmed"));
    ASSERT_TRUE(radar->Calibrate("00:00:00:00:00:05"));
    ASSERT_TRUE(radar->Save());
  }
  EXPECT_EQ(testing::modeOf(store()), testing::expectedMode(fs::perms(0600)));
  EXPECT_EQ(testing::modeOf(store().parent_path()), testing::expectedMode(fs::perms(0755)));
  auto text = readFile(store());
  ASSERT_TRUE(text);
  auto doc = parseOrderedJson(*text);
  ASSERT_TRUE(doc && doc->is_array());
  std::vector<std::string> keys;
  for (auto it = (*doc)[0].begin(); it != (*doc)[0].end(); ++it) keys.push_back(it.key());
  // Also fixes the key order. No name was sent and the address isn't random, so those keys are
  // absent. The file does hold rssi and dist, yet the reloaded device reads 0 and -1, so an old
  // signal doesn't pass for a current one.
  EXPECT_EQ(keys, (std::vector<std::string>{"addr", "label", "known", "type", "maker", "tracker", "kind",
                                            "via", "rssi", "dist", "cal", "first", "last", "count"}))
      << *text;
  auto radar = make();
  auto list = radar->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].Known);
  EXPECT_EQ(list[0].Label, "Võtmed");
  EXPECT_EQ(list[0].Cal, -70);
  EXPECT_EQ(list[0].RSSI, 0);
  EXPECT_EQ(list[0].Dist, -1);
  EXPECT_EQ(list[0].Kind, "AirTag / Find My");
  EXPECT_TRUE(radar->Save()) << "nothing changed: nothing written";
}

TEST_F(RadarTest, BrokenStoreStartsEmpty) {
  // In turn: cut-off text, an object in place of the array, a count of the wrong type, an element
  // that isn't a device, and a negative number where none is allowed. Each must empty the list
  // rather than stop the start.
  for (const char* text :
       {"{", "{\"addr\":1}", "[{\"addr\":\"A\",\"count\":\"x\"}]", "[1]", "[{\"cod\":-1}]"}) {
    testing::writeText(store().parent_path(), "radar.json", text);
    EXPECT_TRUE(make()->List().empty()) << text;
  }
  testing::writeText(store().parent_path(), "radar.json",
                     "[{\"addr\":\"\"},{\"ADDR\":\"00:00:00:00:00:01\"}]");
  EXPECT_EQ(make()->List().size(), 1u) << "keys match without regard to case; empty addresses skipped";
}

TEST_F(RadarTest, FailedWriteIsWrittenAgainAtTheNextSave) {
  auto radar = make();
  radar->FeedLE(advert(5, -70));
  // Makes the write fail. The folder is empty, so the plain remove below can clear it.
  fs::create_directories(store());  // a folder where the file should be
  EXPECT_FALSE(radar->Save());
  fs::remove(store());
  // Nothing was fed since the failure, so the file appears only if the failed save left the change
  // due.
  ASSERT_TRUE(radar->Save());
  EXPECT_TRUE(fs::exists(store()));
}

TEST_F(RadarTest, ConcurrentSavesAndFeedsLeaveAWholeStore) {
  auto radar = make();
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    // 3000 sightings over 400 addresses, with a new name each time so that the savers keep finding
    // changes. 400 stays below the device limit, so nothing is evicted and the final count is
    // exact.
    for (uint64_t i = 0; i < 3000; i++)
      radar->FeedLE(advert(i % 400 + 1, -70, nameAd("dev" + std::to_string(i))));
    done = true;
  });
  std::vector<std::thread> savers;
  // A failed ASSERT in the lambda records the failure but ends only that thread's loop.
  for (int t = 0; t < 4; t++)
    savers.emplace_back([&] {
      while (!done) ASSERT_TRUE(radar->Save());
    });
  feeder.join();
  for (auto& s : savers) s.join();
  // Catches what was fed after the savers' last write.
  ASSERT_TRUE(radar->Save());
  auto text = readFile(store());
  ASSERT_TRUE(text);
  auto devs = decodeStore(*text);
  ASSERT_TRUE(devs) << "a save never interleaves with another";
  EXPECT_EQ(devs->size(), 400u);
  EXPECT_FALSE(fs::exists(pathToUtf8(store()) + ".tmp"));
}

TEST_F(RadarTest, EncodedListMatchesTheListAndFollowsEveryChange) {
  bt::LinkedDevices links{{"00:00:00:00:00:30", {99, "Sõber"}}};
  auto radar = make([&] { return links; });
  // Encodes a fresh List as the reference that the cached ListJson must match.
  auto encoded = [&] {
    OrderedJson want = OrderedJson::array();
    for (const RadarDev& d : radar->List()) want.push_back(encodeDev(d));
    return encodeJson(want);
  };
  radar->FeedLE(advert(0x10, -65, nameAd("Jaan's Phone")));
  clock_.advance(1s);
  radar->FeedClassic({{"00:00:00:00:00:20", "Jaan's phone", 0x5A020C, false}});
  clock_.advance(1s);
  radar->FeedLE(advert(0x11, -80, kAirTag));
  EXPECT_EQ(radar->ListJson(), encoded()) << "twins, links and plain devices";
  EXPECT_EQ(radar->ListJson(), encoded()) << "from the cache";
  clock_.advance(1s);
  // Device 0x20 is the classic twin and shares this signal, so its kept encoding must go stale
  // too, though only 0x10 was fed.
  radar->FeedLE(advert(0x10, -40));
  ASSERT_TRUE(radar->SetKnown("00:00:00:00:00:11", true, "Tag"));
  ASSERT_TRUE(radar->Calibrate("00:00:00:00:00:11"));
  // Changes the list with no call to the registry, so ListJson has to ask the source again.
  links.clear();
  std::string after = radar->ListJson();
  EXPECT_EQ(after, encoded());
  EXPECT_NE(after.find("\"label\":\"Tag\""), std::string::npos);
  // The closing quote keeps the search from matching "linkedSince".
  EXPECT_EQ(after.find("\"linked\""), std::string::npos);
  radar->Forget("00:00:00:00:00:11");
  EXPECT_EQ(radar->ListJson(), encoded());
  // Nothing was saved in this test, so a new registry on the same path starts empty, which must
  // encode as an empty array.
  EXPECT_EQ(Radar(store(), clock_).ListJson(), "[]");
}

}  // namespace
}  // namespace velmora::radar
