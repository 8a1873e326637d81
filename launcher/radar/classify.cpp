/*
 * Turns evidence about a Bluetooth device into a type, maker and kind, and turns its signal
 * strength into a distance. classify applies the evidence in a fixed order, from manufacturer data
 * through service data and UUIDs, appearance and class of device to the name, so an earlier source
 * usually outranks a later one. Tracker and iBeacon findings are stronger and replace a type
 * already set. Results stay in the RadarDev between calls, so each call builds on the last. For
 * distance, pushRSSI smooths the signal, measuredFor picks the reference power and estDist
 * combines the two.
 */
#include "launcher/radar/classify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "base/text.h"

namespace velmora::radar {
namespace {

struct Company {
  uint16_t id;
  std::string_view maker;
};
constexpr Company kCompanies[] = {
    {76, "Apple"},      {6, "Microsoft"}, {117, "Samsung"},  {911, "Xiaomi"},     {224, "Google"},
    {135, "Garmin"},    {637, "Huawei"},  {301, "Sony"},     {158, "Bose"},       {343, "Huami"},
    {1177, "Ruuvi"},    {89, "Nordic"},   {15, "Broadcom"},  {2, "Intel"},        {29, "Qualcomm"},
    {93, "Realtek"},    {369, "Amazon"},  {196, "LG"},       {784, "SGL Italia"}, {2082, "Shenzhen"},
    {741, "Espressif"}, {305, "Cypress"}, {1839, "OnePlus"}, {2578, "Nothing"},   {3034, "Realtek"},
};

struct Service {
  uint16_t uuid;
  svcRow row;
};
constexpr Service kServices[] = {
    {0xFE2C, {"headphones", "", "Google Fast Pair"}},
    {0xFEAA, {"beacon", "Google", "Eddystone"}},
    {0xFEED, {"tracker", "Tile", "Tile"}},
    {0xFEEC, {"tracker", "Tile", "Tile"}},
    {0xFD84, {"tracker", "Tile", "Tile"}},
    {0xFE33, {"tracker", "Chipolo", "Chipolo"}},
    {0xFD5A, {"tracker", "Samsung", "Galaxy SmartTag"}},
    {0xFD59, {"tracker", "Samsung", "Galaxy SmartTag"}},
    {0xFCB2, {"tracker", "", "Tracker (DULT)"}},
    {0xFE95, {"", "Xiaomi", "Mi Beacon"}},
    {0xFE9F, {"", "Google", ""}},
    {0xFD6F, {"phone", "", "Exposure notification"}},
    {0x180D, {"watch", "", "Heart rate"}},
    {0x110B, {"headphones", "", "Audio sink"}},
    {0x111E, {"headphones", "", "Hands-free"}},
    {0x1108, {"headphones", "", "Headset"}},
};
constexpr svcRow kFindHubTag{"tracker", "Google", "Find Hub tag"};

struct NameHint {
  std::string_view type, maker;
  std::initializer_list<std::string_view> keywords;
};
// Row order matters: the first keyword found anywhere in the name wins.
const NameHint kNameHints[] = {
    {"tracker", "Apple", {"airtag"}},
    {"tracker", "Samsung", {"smarttag"}},
    {"tracker", "Tile", {"tile"}},
    {"phone", "Apple", {"iphone", "ipad"}},
    {"laptop", "Apple", {"macbook", "imac"}},
    {"watch", "Apple", {"apple watch"}},
    {"headphones", "Apple", {"airpods", "beats"}},
    {"phone", "Xiaomi", {"redmi", "xiaomi", "poco", "mi band", "mi watch"}},
    {"headphones", "Samsung", {"galaxy buds"}},
    {"watch", "Samsung", {"galaxy watch"}},
    {"phone", "Samsung", {"galaxy", "sm-"}},
    {"headphones", "Google", {"pixel buds"}},
    {"phone", "Google", {"pixel"}},
    {"phone", "OnePlus", {"oneplus"}},
    {"tv", "Sony", {"bravia"}},
    {"tv", "", {"[tv]", " tv", "tv ", "teler", "television", "chromecast", "fire tv"}},
    {"headphones",
     "",
     {"buds", "jbl", "wh-", "wf-", "headphone", "headset", "earbud", "soundcore", "qc", "speaker",
      "k\xC3\xB5lar"}},
    {"watch", "", {"watch", "band", "garmin", "fitbit", "amazfit"}},
    {"laptop", "", {"desktop-", "laptop-", "thinkpad", "surface"}},
    {"phone", "", {"phone", "telefon"}},
};
// Zero-based index of the "redmi" row in kNameHints. It must move with that row, or the band check
// in nameHints applies to another maker's names.
constexpr size_t kXiaomiRow = 7;

constexpr uint16_t kMicrosoft = 6, kApple = 76, kSamsung = 117, kEddystone = 0xFEAA;

// "unknown" counts as open because classify stores it when nothing matched; a later advertisement
// can then still set the type.
bool open(const RadarDev& d) { return d.Type.empty() || d.Type == "unknown"; }
void typeIfOpen(RadarDev& d, std::string_view t) {
  if (!t.empty() && open(d)) d.Type = std::string(t);
}
void setTracker(RadarDev& d) {
  d.Type = "tracker";
  d.Tracker = true;
}

std::string_view companyMaker(uint16_t id) {
  for (const auto& c : kCompanies)
    if (c.id == id) return c.maker;
  return {};
}
svcRow serviceRow(uint16_t uuid) {
  for (const auto& s : kServices)
    if (s.uuid == uuid) return s.row;
  return {};
}

// The cast keeps bytes from 0x80 up positive where char is signed. There is no bounds check, so
// callers test the size first.
uint8_t at(const std::string& b, size_t i) { return static_cast<uint8_t>(b[i]); }

void microsoft(RadarDev& d, const std::string& b) {
  if (b.size() < 2 || at(b, 0) != 1) return;
  // Only the low five bits select the kind: 0x27 & 0x1F is 7, a phone, while 0x09 stays 9 and
  // falls through to laptop.
  int kind = at(b, 1) & 0x1F;
  if (kind == 1) {
    d.Kind = "Xbox";
    typeIfOpen(d, "tv");
  } else if (kind == 6 || kind == 7 || kind == 8 || kind == 11) {
    typeIfOpen(d, "phone");
  } else {
    typeIfOpen(d, "laptop");
  }
}

void apple(RadarDev& d, advData& ad, const std::string& b) {
  if (b.size() < 2) return;
  switch (at(b, 0)) {
    case 2:
      // The measured power is the byte at index 22, hence the minimum of 23 bytes. It is a signed
      // value, so 0xBF reads as -65. A shorter payload changes nothing here.
      if (at(b, 1) == 0x15 && b.size() >= 23) {
        d.Kind = "iBeacon";
        d.Type = "beacon";
        ad.measured = static_cast<int8_t>(at(b, 22));
      }
      break;
    case 7:
      d.Kind = "AirPods / Beats";
      typeIfOpen(d, "headphones");
      break;
    case 9:
    case 10:
      d.Kind = "AirPlay";
      typeIfOpen(d, "tv");
      break;
    case 12:
    case 15:
    case 16:
      typeIfOpen(d, "phone");
      break;
    case 18:
      // 0x18 (24) is still near its owner and leaves the type open; 0x19 (25) and above makes the
      // device a tracker.
      if (at(b, 1) < 25) {
        d.Kind = "Find My (near owner)";
      } else {
        d.Kind = "AirTag / Find My";
        setTracker(d);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// A tracker row replaces the type and kind already found, but an existing maker stays. Any other
// row only fills gaps, and the empty row that serviceRow returns for an unlisted UUID changes
// nothing.
void applySvc(RadarDev& d, const svcRow& row) {
  if (row.type == "tracker")
    setTracker(d);
  else
    typeIfOpen(d, row.type);
  if (!row.maker.empty() && d.Maker.empty()) d.Maker = std::string(row.maker);
  if (!row.kind.empty() && (d.Kind.empty() || row.type == "tracker")) d.Kind = std::string(row.kind);
}

std::string_view appearanceType(uint16_t appearance) {
  // The low six bits are a subcategory and are dropped: 0x00C1 >> 6 is 3, a watch, and 0x0200 >> 6
  // is 8, a tracker.
  switch (appearance >> 6) {
    case 1:
      return "phone";
    case 2:
      return "laptop";
    case 3:
      return "watch";
    case 5:
    case 10:
      return "tv";
    case 8:
    case 9:
      return "tracker";
    case 37:
      return "headphones";
    default:
      return {};
  }
}

std::string_view codType(uint32_t cod) {
  // The shift binds tighter than the mask. 0x5A020C gives major 2, a phone; 0x00043C gives major 4
  // and minor 15, a tv rather than headphones.
  uint32_t major = cod >> 8 & 0x1F;
  uint32_t minor = cod >> 2 & 0x3F;
  switch (major) {
    case 1:
      return "laptop";
    case 2:
      return "phone";
    case 7:
      return "watch";
    case 4:
      return minor == 9 || minor == 14 || minor == 15 || minor == 18 ? "tv" : "headphones";
    default:
      return {};
  }
}

void nameHints(RadarDev& d) {
  // The added spaces let " tv" and "tv " match at either end of a name: "Living room TV" hits,
  // "Smartvan" does not. Lower-casing is needed because the keywords are lower case.
  std::string s = " " + toLowerUtf8(d.Name) + " ";
  if (s.find_first_not_of(' ') == std::string::npos) return;
  for (size_t row = 0; row < std::size(kNameHints); row++) {
    const NameHint& h = kNameHints[row];
    bool hit = std::any_of(h.keywords.begin(), h.keywords.end(),
                           [&](std::string_view k) { return s.find(k) != std::string::npos; });
    if (!hit) continue;
    // A tracker keyword overrides an earlier type. Only Type is set here; classify raises the
    // Tracker flag afterwards.
    if (open(d) || h.type == "tracker") d.Type = std::string(h.type);
    if (d.Maker.empty() && !h.maker.empty()) d.Maker = std::string(h.maker);
    if (row == kXiaomiRow && s.find("band") != std::string::npos) d.Type = "watch";
    return;
  }
}

void classify(RadarDev& d, advData* ad) {
  if (ad != nullptr) {
    for (const auto& [id, bytes] : ad->mfg) {
      if (auto maker = companyMaker(id); !maker.empty() && d.Maker.empty()) d.Maker = std::string(maker);
      if (id == kMicrosoft) microsoft(d, bytes);
      if (id == kApple) apple(d, *ad, bytes);
      if (id == kSamsung && bytes.size() >= 2 && at(bytes, 0) == 0x42 && at(bytes, 1) == 0x04)
        typeIfOpen(d, "phone");
    }
    for (const auto& [uuid, bytes] : ad->svcData) {
      // This UUID is shared by two kinds of device, so the first data byte decides: 0x40 or 0x41
      // is a Find Hub tag, anything else takes the table's Eddystone row.
      bool findHub = uuid == kEddystone && !bytes.empty() && (at(bytes, 0) == 0x40 || at(bytes, 0) == 0x41);
      applySvc(d, findHub ? kFindHubTag : serviceRow(uuid));
    }
    for (uint16_t uuid : ad->uuid16) applySvc(d, serviceRow(uuid));
    if (ad->hasAppearance) typeIfOpen(d, appearanceType(ad->appearance));
  }
  if (d.Cod != 0) typeIfOpen(d, codType(d.Cod));
  nameHints(d);
  // An appearance or a name can set the type without the flag, which the follow alert depends on.
  if (d.Type == "tracker") d.Tracker = true;
  if (d.Type.empty()) d.Type = "unknown";
}

// The most specific source wins, from the user's calibration down to a default by type. With a Tx
// of -20 and neither of the first two, the result is -61 whatever the type.
int measuredFor(const RadarDev& d, const advData* ad) {
  if (d.Cal) return *d.Cal;
  if (ad != nullptr && ad->measured) return *ad->measured;
  if (d.Tx) return *d.Tx - 41;
  if (d.Type == "headphones") return -56;
  if (d.Type == "watch" || d.Type == "beacon" || d.Type == "tracker") return -60;
  if (d.Type == "tv" || d.Type == "laptop") return -62;
  return -59;
}

namespace {
double round1(double v) { return std::round(v * 10) / 10; }
}  // namespace

double estDist(int r, double rssi, double n) {
  // Zero stands for "no signal" throughout, so it must not enter the formula as a very strong one.
  if (rssi == 0) return -1;
  // With r -59, rssi -70 and n 2.2 the exponent is 11 / 22 = 0.5, and 10^0.5 = 3.16 rounds to 3.2
  // m.
  double d = std::pow(10.0, (r - rssi) / (10 * n));
  return std::clamp(round1(d), 0.1, 60.0);
}

// Takes a copy because sorting the caller's vector would destroy the arrival order by which
// pushRSSI drops the oldest samples.
double medianF(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

void pushRSSI(RadarDev& d, double rssi) {
  constexpr size_t kWindow = 7;
  d.samples.push_back(rssi);
  if (d.samples.size() > kWindow) d.samples.erase(d.samples.begin(), d.samples.end() - kWindow);
  double m = medianF(d.samples);
  // The first median is taken whole, as there is nothing to blend with. Later, -60 with a median
  // of -70 gives -42 - 21 = -63.
  d.RSSI = d.RSSI == 0 ? m : 0.7 * d.RSSI + 0.3 * m;
  d.RSSI = round1(d.RSSI);
}

}  // namespace velmora::radar
