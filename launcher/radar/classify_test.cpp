/*
 * Checks the classifier, the reference power, the distance model and the signal smoother through
 * their public functions. The classifier is driven by a table in which each row holds one device's
 * evidence and the expected type, maker, kind and tracker flag. The other tests cover what a
 * single pass over a fresh device cannot show, such as results carried from one classify call to
 * the next and the precedence between power sources.
 */
#include "launcher/radar/classify.h"

#include <gtest/gtest.h>

namespace velmora::radar {
namespace {

// Takes ints so that the rows can write plain hex, and appends byte by byte so that zero bytes are
// kept.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Builds the shortest payload that apple accepts as an iBeacon: 2 header bytes, 20 filler bytes
// and the power at index 22, 23 bytes in all.
std::string ibeacon(int measured) {
  std::string b = bytes({0x02, 0x15});
  b += std::string(20, '\x11');
  b.push_back(static_cast<char>(measured));
  return b;
}

// The evidence fields come first and the expected results last. tracker defaults to false, so only
// tracker rows need to spell it out.
struct Row {
  const char* what;
  std::map<uint16_t, std::string> mfg;
  std::map<uint16_t, std::string> svc;
  std::vector<uint16_t> uuid16;
  std::optional<uint16_t> appearance;
  uint32_t cod = 0;
  std::string name;
  std::string type, maker, kind;
  bool tracker = false;
};

// Several rows guard boundaries or order: 0x18 against 0x19 for Find My, a truncated iBeacon that
// must not become a beacon, and "Galaxy Watch5" and "Pixel Buds Pro", which must hit their own
// rows before the general "galaxy" and "pixel".
TEST(Classify, EverySignatureGivesItsTypeMakerAndKind) {
  const Row rows[] = {
      {"iBeacon", {{76, ibeacon(-65)}}, {}, {}, {}, 0, "", "beacon", "Apple", "iBeacon"},
      {"short iBeacon is no beacon",
       {{76, bytes({0x02, 0x15, 1})}},
       {},
       {},
       {},
       0,
       "",
       "unknown",
       "Apple",
       ""},
      {"AirTag",
       {{76, bytes({0x12, 0x19, 0})}},
       {},
       {},
       {},
       0,
       "",
       "tracker",
       "Apple",
       "AirTag / Find My",
       true},
      {"Find My near owner",
       {{76, bytes({0x12, 0x18})}},
       {},
       {},
       {},
       0,
       "",
       "unknown",
       "Apple",
       "Find My (near owner)"},
      {"AirPods", {{76, bytes({0x07, 0x19})}}, {}, {}, {}, 0, "", "headphones", "Apple", "AirPods / Beats"},
      {"AirPlay", {{76, bytes({0x09, 0x00})}}, {}, {}, {}, 0, "", "tv", "Apple", "AirPlay"},
      {"Apple nearby phone", {{76, bytes({0x10, 0x05})}}, {}, {}, {}, 0, "", "phone", "Apple", ""},
      {"Xbox", {{6, bytes({0x01, 0x01})}}, {}, {}, {}, 0, "", "tv", "Microsoft", "Xbox"},
      {"Microsoft phone", {{6, bytes({0x01, 0x27})}}, {}, {}, {}, 0, "", "phone", "Microsoft", ""},
      {"Microsoft laptop", {{6, bytes({0x01, 0x09})}}, {}, {}, {}, 0, "", "laptop", "Microsoft", ""},
      {"Samsung phone", {{117, bytes({0x42, 0x04, 0x01})}}, {}, {}, {}, 0, "", "phone", "Samsung", ""},
      {"Samsung other", {{117, bytes({0x42, 0x09})}}, {}, {}, {}, 0, "", "unknown", "Samsung", ""},
      {"unlisted company", {{4242, bytes({1, 2})}}, {}, {}, {}, 0, "", "unknown", "", ""},
      {"Tile via service data", {}, {{0xFEED, bytes({1})}}, {}, {}, 0, "", "tracker", "Tile", "Tile", true},
      {"Find Hub tag",
       {},
       {{0xFEAA, bytes({0x41, 0})}},
       {},
       {},
       0,
       "",
       "tracker",
       "Google",
       "Find Hub tag",
       true},
      {"Eddystone", {}, {{0xFEAA, bytes({0x10, 0})}}, {}, {}, 0, "", "beacon", "Google", "Eddystone"},
      {"SmartTag listed", {}, {}, {0xFD5A}, {}, 0, "", "tracker", "Samsung", "Galaxy SmartTag", true},
      {"Fast Pair", {}, {{0xFE2C, ""}}, {}, {}, 0, "", "headphones", "", "Google Fast Pair"},
      {"Mi Beacon keeps type open", {}, {{0xFE95, ""}}, {}, {}, 0, "", "unknown", "Xiaomi", "Mi Beacon"},
      {"heart rate", {}, {}, {0x180D}, {}, 0, "", "watch", "", "Heart rate"},
      {"appearance watch", {}, {}, {}, 0x00C1, 0, "", "watch", "", ""},
      {"appearance tag", {}, {}, {}, 0x0200, 0, "", "tracker", "", "", true},
      {"appearance headphones", {}, {}, {}, 37 << 6, 0, "", "headphones", "", ""},
      {"cod laptop", {}, {}, {}, {}, 0x00010C, "", "laptop", "", ""},
      {"cod phone", {}, {}, {}, {}, 0x5A020C, "", "phone", "", ""},
      {"cod audio headset", {}, {}, {}, {}, 0x240404, "", "headphones", "", ""},
      {"cod audio display is a tv", {}, {}, {}, {}, 0x00043C, "", "tv", "", ""},
      {"name airtag", {}, {}, {}, {}, 0, "My AirTag", "tracker", "Apple", "", true},
      {"galaxy watch before galaxy", {}, {}, {}, {}, 0, "Galaxy Watch5", "watch", "Samsung", ""},
      {"galaxy alone", {}, {}, {}, {}, 0, "Galaxy S23", "phone", "Samsung", ""},
      {"pixel buds before pixel", {}, {}, {}, {}, 0, "Pixel Buds Pro", "headphones", "Google", ""},
      {"mi band is a watch", {}, {}, {}, {}, 0, "Mi Band 7", "watch", "Xiaomi", ""},
      {"redmi is a phone", {}, {}, {}, {}, 0, "Redmi Note", "phone", "Xiaomi", ""},
      {"separate word tv", {}, {}, {}, {}, 0, "Living room TV", "tv", "", ""},
      {"tv inside a word is not", {}, {}, {}, {}, 0, "Smartvan", "unknown", "", ""},
      {"Estonian speaker", {}, {}, {}, {}, 0, "K\xC3\x95LAR", "headphones", "", ""},
      {"nothing at all", {}, {}, {}, {}, 0, "", "unknown", "", ""},
  };
  for (const Row& r : rows) {
    // Each row needs a new device, because classify keeps earlier findings and one row would leak
    // into the next.
    RadarDev d;
    d.Name = r.name;
    d.Cod = r.cod;
    advData ad;
    ad.mfg = r.mfg;
    ad.svcData = r.svc;
    ad.uuid16 = r.uuid16;
    if (r.appearance) {
      ad.appearance = *r.appearance;
      // classify looks at the appearance value only when this flag is set.
      ad.hasAppearance = true;
    }
    classify(d, &ad);
    EXPECT_EQ(d.Type, r.type) << r.what;
    EXPECT_EQ(d.Maker, r.maker) << r.what;
    EXPECT_EQ(d.Kind, r.kind) << r.what;
    EXPECT_EQ(d.Tracker, r.tracker) << r.what;
  }
}

// The power has to travel from the payload through classify into ad, where measuredFor picks it
// up. The calibration set afterwards must win over it.
TEST(Classify, IBeaconMeasuredPowerFeedsTheReference) {
  RadarDev d;
  advData ad;
  ad.mfg[76] = ibeacon(-65);
  classify(d, &ad);
  EXPECT_EQ(ad.measured, -65);
  EXPECT_EQ(measuredFor(d, &ad), -65);
  d.Cal = -50;
  EXPECT_EQ(measuredFor(d, &ad), -50);
}

// The same device is classified twice. The class of device makes it a phone first, with no
// advertisement at all; the Tile service must then replace that type instead of finding it closed.
TEST(Classify, TrackerServiceOverwritesAnEarlierType) {
  RadarDev d;
  d.Cod = 0x5A020C;
  classify(d, nullptr);
  EXPECT_EQ(d.Type, "phone");
  advData ad;
  ad.svcData[0xFEEC] = "";
  classify(d, &ad);
  EXPECT_EQ(d.Type, "tracker");
  EXPECT_TRUE(d.Tracker);
  EXPECT_EQ(d.Kind, "Tile");
}

TEST(Classify, ReferencePowerByType) {
  struct Case {
    std::string type;
    std::optional<int> tx;
    int want;
  };
  // The tv case carries a Tx of -20, so -20 - 41 = -61 proves that Tx outranks the type's default
  // of -62.
  for (const Case& c : {Case{"headphones", {}, -56}, Case{"tracker", {}, -60}, Case{"laptop", {}, -62},
                        Case{"unknown", {}, -59}, Case{"tv", -20, -61}}) {
    RadarDev d;
    d.Type = c.type;
    d.Tx = c.tx;
    EXPECT_EQ(measuredFor(d, nullptr), c.want) << c.type;
  }
}

// Equal powers give exactly 1 m. At -126 the formula yields about 1100 m and is cut to 60; at +20
// it rounds to 0 and is raised to 0.1.
TEST(Distance, ModelRoundsAndClamps) {
  EXPECT_DOUBLE_EQ(estDist(-59, -59, kPathLoss), 1.0);
  EXPECT_DOUBLE_EQ(estDist(-59, 0, kPathLoss), -1);
  EXPECT_DOUBLE_EQ(estDist(-59, -126, kPathLoss), 60);
  EXPECT_DOUBLE_EQ(estDist(-59, 20, kPathLoss), 0.1);
  EXPECT_DOUBLE_EQ(estDist(-59, -70, kPathLoss), 3.2);
}

TEST(Smoothing, FirstSampleSetsThenMovesTowardsTheMedian) {
  RadarDev d;
  // A single sample is its own median, so RSSI is -60.04 rounded to one decimal.
  pushRSSI(d, -60.04);
  EXPECT_DOUBLE_EQ(d.RSSI, -60.0);
  pushRSSI(d, -70);  // median of {-60.04, -70} = -65.02; 0.7*-60 + 0.3*-65.02 = -61.506
  EXPECT_DOUBLE_EQ(d.RSSI, -61.5);
  // Ten equal samples push both earlier ones out of the window, and the size check shows that it
  // stays at seven.
  for (int i = 0; i < 10; i++) pushRSSI(d, -80);
  EXPECT_EQ(d.samples.size(), 7u);
  EXPECT_DOUBLE_EQ(medianF({3, 1, 2}), 2);
  EXPECT_DOUBLE_EQ(medianF({4, 1, 2, 3}), 2.5);
  EXPECT_DOUBLE_EQ(medianF({}), 0);
}

}  // namespace
}  // namespace velmora::radar
