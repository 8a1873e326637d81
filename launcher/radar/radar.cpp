/*
 * Keeps the registry of devices heard over LE, found by classic Bluetooth or currently linked, and
 * derives alerts and the page's list from it. Sightings go through touch, which creates or
 * refreshes a record; the feeders then merge in the new facts, classify the device and check for
 * alerts. mu_ guards the records, their order of age and the alerts, while encoding and file
 * writing work on copies outside it. Each slot caches its JSON, so whoever alters a record must
 * also call changed. dirty_ tells Save that there is something to write.
 */
#include "launcher/radar/radar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/text.h"
#include "launcher/radar/adv.h"
#include "launcher/radar/classify.h"
#include "launcher/radar/radar_json.h"
#include "platform/atomic_write.h"

namespace velmora::radar {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kPresenceGapMs = 180'000;  // a longer gap ends an uninterrupted presence
constexpr int64_t kFollowMs = 600'000;
constexpr int64_t kNearFreshMs = 180'000;
constexpr int64_t kStartGraceMs = 30'000;
constexpr double kNearMetres = 5;
// The kernel passes +127 for "not available"; nothing real is stronger than +20 dBm.
constexpr int kMinRssi = -126, kMaxRssi = 20;
constexpr int kMinTx = -99, kMaxTx = 29;
constexpr uint64_t kMaxStoreBytes = 16 << 20;
constexpr size_t kMinTwinChars = 4;

// Keys are trimmed and upper-cased so that different spellings of an address reach the same
// record. The unsigned cast matters because toupper is undefined for negative values.
std::string upperKey(std::string_view addr) {
  std::string s(trimSpace(addr));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string cleanName(std::string_view name) { return std::string(trimSpace(dropInvalidUtf8(name))); }

// With self "le" and other "classic", an empty Via becomes "le", "classic" becomes "both", and
// "le" or "both" stays as it is.
void joinVia(RadarDev& d, std::string_view self, std::string_view other) {
  if (d.Via == other)
    d.Via = "both";
  else if (d.Via.empty())
    d.Via = std::string(self);
}

void addService(RadarDev& d, std::string s) {
  if (d.Services.size() >= kMaxServices) return;
  if (std::find(d.Services.begin(), d.Services.end(), s) == d.Services.end())
    d.Services.push_back(std::move(s));
}

int barsFor(const RadarDev& d) {
  // Zero means no signal and must be handled first, or it would pass the -58 test and show four
  // bars.
  if (d.RSSI == 0) return d.Linked ? 3 : 0;
  if (d.RSSI >= -58) return 4;
  if (d.RSSI >= -70) return 3;
  if (d.RSSI >= -82) return 2;
  return 1;
}

std::string bandFor(double dist) {
  if (dist < 0) return {};
  if (dist < 2) return "near";
  if (dist < 6) return "room";
  return "far";
}

std::string twinKey(const RadarDev& d) { return toLowerUtf8(trimSpace(d.Name)); }

// What twin matching reads of one device.
struct TwinFacts {
  // A view into a string that the caller owns. That string must stay in place until matchTwins is
  // done.
  std::string_view key;
  bool leSide = false;       // heard over LE with a signal, a name of 4 characters or more
  bool classicSide = false;  // classic (or both) without a signal, with a name
};

TwinFacts twinFacts(const RadarDev& d, std::string_view key) {
  TwinFacts f;
  f.key = key;
  // A device needs a signal here and must lack one on the classic side, so no device can be on
  // both sides.
  f.leSide = d.Via == "le" && d.RSSI != 0 && countChars(key) >= kMinTwinChars;
  f.classicSide = d.RSSI == 0 && !d.Name.empty() && (d.Via == "classic" || d.Via == "both");
  return f;
}

// Pairs (classic, le) of an LE device and a classic one with the same name: the first LE
// device of a name wins.
std::vector<std::pair<size_t, size_t>> matchTwins(const std::vector<TwinFacts>& facts) {
  std::vector<std::pair<size_t, size_t>> pairs;
  if (std::none_of(facts.begin(), facts.end(), [](const TwinFacts& f) { return f.classicSide; }))
    return pairs;
  std::unordered_map<std::string_view, size_t> byName;
  // emplace leaves an existing entry alone, which is what makes the first LE device of a name win.
  for (size_t i = 0; i < facts.size(); i++)
    if (facts[i].leSide) byName.emplace(facts[i].key, i);
  for (size_t i = 0; i < facts.size(); i++) {
    if (!facts[i].classicSide) continue;
    auto it = byName.find(facts[i].key);
    // Several classic devices may pair with the same LE device, so an le index can occur more than
    // once in the result.
    if (it != byName.end() && it->second != i) pairs.emplace_back(i, it->second);
  }
  return pairs;
}

// The classic entry shows its LE twin's signal; the LE entry names its classic twin.
void applyTwin(RadarDev& classic, RadarDev& le) {
  classic.RSSI = le.RSSI;
  classic.Dist = le.Dist;
  classic.Via = "both";
  le.Dup = classic.Addr;
}

// A registry record as the page sees it, before twins: live values dropped.
RadarDev baseView(const RadarDev& d) {
  RadarDev c = d;
  c.samples.clear();
  c.alerted.clear();
  return c;
}

// The list-only values that depend on the device alone.
void finishView(RadarDev& c) {
  // A linked device without a signal or an estimate is shown at 1.5 m, which bandFor calls "near".
  // This has to come after applyTwin, so that a twin's measured distance takes precedence.
  if (c.RSSI == 0 && c.Linked && c.Dist < 0) c.Dist = 1.5;
  c.Bars = barsFor(c);
  c.Band = bandFor(c.Dist);
}

// Works on its own copy, so the list-only values never reach the caller's record.
std::shared_ptr<const std::string> encodeView(RadarDev c) {
  finishView(c);
  return std::make_shared<const std::string>(encodeJson(encodeDev(c)));
}

}  // namespace

std::string_view leStatusText(LeStatus s) {
  switch (s) {
    case LeStatus::kOn:
      return "on";
    case LeStatus::kError:
      return "error";
    case LeStatus::kStopped:
      return "stopped";
    case LeStatus::kOff:
      break;
  }
  return "off";
}

// Reads the leading digits only: "12abc" gives 12, and an empty text or "-5" gives 0.
int64_t parseSince(std::string_view text) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined. A number too large becomes
    // the maximum, which Alerts treats like an ID from an earlier run.
    if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
    v = v * 10 + digit;
  }
  return v;
}

Radar::Radar(fs::path store, Clock& clock, LinkedSource linked)
    : store_(std::move(store)), clock_(clock), linked_(std::move(linked)), startMs_(nowMs()) {
  load();
}

int64_t Radar::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count();
}

void Radar::load() {
  auto text = readFile(store_, kMaxStoreBytes);
  if (!text) return;
  auto devs = decodeStore(*text);
  if (!devs) {
    logf("radar: {}: {}; starting empty", pathToUtf8(store_), devs.error().message());
    return;
  }
  // Oldest first, so that appending to age_ leaves the longest unseen device at the front, where
  // evictOne starts. If an address occurs twice, the record seen last also wins.
  std::stable_sort(devs->begin(), devs->end(),
                   [](const RadarDev& a, const RadarDev& b) { return a.Last < b.Last; });
  MutexLock lock(mu_);
  for (RadarDev& d : *devs) {
    if (d.Addr.empty()) continue;
    // Signal, distance, link and list-only values describe the moment they were saved and would be
    // false in this run.
    d.Dist = -1;
    d.RSSI = 0;
    d.samples.clear();
    d.Linked = false;
    d.LinkedSince = 0;
    d.Band.clear();
    d.Bars = 0;
    d.Dup.clear();
    auto it = devs_.find(d.Addr);
    Slot& slot = it != devs_.end() ? it->second : devs_[d.Addr];
    if (it == devs_.end()) slot.age = age_.insert(age_.end(), d.Addr);
    slot.dev = std::move(d);
  }
}

void Radar::evictOne() {
  // Trackers go last: a tag that follows the user must survive a flood of one-off addresses.
  for (bool spareTrackers : {true, false}) {
    for (auto it = age_.begin(); it != age_.end(); ++it) {
      auto slot = devs_.find(*it);
      const RadarDev& d = slot->second.dev;
      // The first pass skips trackers and the second accepts them. Known devices are skipped in
      // both, so if all are known nothing is evicted and the registry grows past its limit.
      if (d.Known || (spareTrackers && d.Tracker)) continue;
      devs_.erase(slot);
      age_.erase(it);
      return;
    }
  }
}

Radar::Slot& Radar::create(const std::string& addr, int64_t now) {
  // Room is made before the insertion, so the new device cannot be the one evicted.
  if (devs_.size() >= kMaxDevices) evictOne();
  Slot& s = devs_[addr];
  s.dev.Addr = addr;
  s.dev.First = now;
  s.dev.Dist = -1;
  s.age = age_.insert(age_.end(), addr);
  return s;
}

// Must be called under the same hold of mu_ as the change itself. The new version tells a ListJson
// call already under way that its text is out of date. Only a real sighting, with seen set, moves
// the device to the young end of age_; splice does so without invalidating s.age.
void Radar::changed(Slot& s, bool seen) {
  s.version++;
  s.json.reset();
  s.twinKeyFresh = false;
  if (seen) age_.splice(age_.end(), age_, s.age);
}

RadarDev& Radar::touch(const std::string& addr, int64_t now) {
  auto it = devs_.find(addr);
  Slot& s = it != devs_.end() ? it->second : create(addr, now);
  changed(s, true);
  RadarDev& d = s.dev;
  // Presence restarts after a gap of more than 180 s: a device last heard 200 s ago begins a new
  // follow period now, one heard 100 s ago keeps its old start.
  if (d.Last != 0 && now - d.Last > kPresenceGapMs) d.follow = 0;
  if (d.follow == 0) d.follow = now;
  d.Last = now;
  d.Count++;
  dirty_ = true;
  return d;
}

void Radar::FeedLE(const platform::LeAdvert& a) {
  // Only the low 48 bits form the address. An address of zero is dropped, as it would gather
  // unrelated devices in one record.
  uint64_t addr48 = a.addr & 0xFFFF'FFFF'FFFFull;
  if (addr48 == 0) return;
  int64_t now = nowMs();
  advData ad = parseAD(a.data);
  // The name given with the advert takes precedence over the one parsed from its data, unless it
  // is empty after cleaning.
  if (std::string name = cleanName(a.name); !name.empty()) ad.name = std::move(name);
  std::string addr = platform::fmtBtAddr(addr48);
  MutexLock lock(mu_);
  RadarDev& d = touch(addr, now);
  if (a.addrType == 1) d.Random = true;
  if (!ad.name.empty()) d.Name = ad.name;
  joinVia(d, "le", "classic");
  if (a.rssi != 0 && a.rssi >= kMinRssi && a.rssi <= kMaxRssi) pushRSSI(d, a.rssi);
  // The power in the advertising data wins over the one reported beside it. A value out of range
  // leaves the last good Tx in place.
  std::optional<int> tx = ad.tx ? ad.tx : a.tx;
  if (tx && *tx >= kMinTx && *tx <= kMaxTx) d.Tx = tx;
  for (uint16_t u : ad.uuid16) addService(d, fmt::format("{:04X}", u));
  for (const auto& [u, bytes] : ad.svcData) addService(d, fmt::format("{:04X}", u));
  for (const std::string& u : ad.uuid128) addService(d, u);
  classify(d, &ad);
  // Has to follow pushRSSI and classify, which supply the smoothed signal and the type or iBeacon
  // power that measuredFor reads. checkAlerts in turn needs this distance.
  d.Dist = estDist(measuredFor(d, &ad), d.RSSI, kPathLoss);
  checkAlerts(d, now);
}

void Radar::FeedClassic(const std::vector<platform::BtDevice>& peers) {
  int64_t now = nowMs();
  MutexLock lock(mu_);
  for (const platform::BtDevice& p : peers) {
    std::string addr = upperKey(p.addr);
    if (addr.empty()) continue;
    RadarDev& d = touch(addr, now);
    // A remote-name request that timed out reports the address as the name.
    if (std::string name = cleanName(p.name); !name.empty() && upperKey(name) != addr)
      d.Name = std::move(name);
    if (p.cod != 0) d.Cod = p.cod;
    joinVia(d, "classic", "le");
    classify(d, nullptr);
    checkAlerts(d, now);
  }
}

void Radar::applyLinksLocked(int64_t now) {
  bt::LinkedDevices links = linked_ ? linked_() : bt::LinkedDevices{};
  // All links are cleared first and then set again from the current list, so a device that has
  // disconnected loses its mark. Clearing is not a sighting and does not make the device younger.
  for (auto& [addr, s] : devs_) {
    if (!s.dev.Linked) continue;
    s.dev.Linked = false;
    changed(s, false);
  }
  for (const auto& [addr, link] : links) {
    std::string key = upperKey(addr);
    if (key.empty()) continue;
    auto it = devs_.find(key);
    Slot* s = nullptr;
    if (it != devs_.end()) {
      s = &it->second;
    } else {
      // A linked device that was never heard still gets a record, so that it appears in the list.
      s = &create(key, now);
      s->dev.Via = "classic";
      s->dev.Count = 1;
      dirty_ = true;
    }
    // Linked devices therefore count as just seen at every listing, which keeps them from being
    // evicted early, and their JSON is encoded anew each time.
    changed(*s, true);
    RadarDev* d = &s->dev;
    // A link's name only fills a gap or replaces an address standing in for a name; a real name
    // stays.
    if (!link.Name.empty() && (d->Name.empty() || d->Name == d->Addr)) d->Name = link.Name;
    d->Linked = true;
    d->LinkedSince = link.Since;
    d->Last = now;
    if (d->Via.empty()) d->Via = "classic";
    classify(*d, nullptr);
  }
}

void Radar::raise(RadarDev& d, const char* kind, std::string text, int64_t now) {
  // Remembering the kind limits each device to one alert of that kind for as long as its record
  // lives in this run.
  d.alerted.insert(kind);
  alerts_.push_back(RadarAlert{nextID_++, now, kind, d.Addr, std::move(text)});
  while (alerts_.size() > kMaxAlerts) alerts_.pop_front();
}

void Radar::checkAlerts(RadarDev& d, int64_t now) {
  if (d.Known) return;
  const std::string& label = !d.Label.empty()  ? d.Label
                             : !d.Name.empty() ? d.Name
                             : !d.Kind.empty() ? d.Kind
                                               : d.Addr;
  // The device must be within 5 m, first seen at most 180 s ago, and first seen more than 30 s
  // after the start. The last condition keeps quiet about whatever was already around at startup,
  // and about records loaded from the store, whose First lies before it.
  if (!d.alerted.contains("near") && d.Dist >= 0 && d.Dist <= kNearMetres && now - d.First <= kNearFreshMs &&
      d.First - startMs_ > kStartGraceMs) {
    // The distance is printed as at least 1 m: 0.3 becomes "~1 m" and 4.6 becomes "~5 m".
    raise(d, "near", fmt::format("New device nearby: {} (~{:.0f} m)", label, std::max(1.0, d.Dist)), now);
  }
  // follow is the start of the unbroken presence, so after 600,000 ms the text says 10 min.
  if (d.Tracker && !d.alerted.contains("follow") && d.follow != 0 && now - d.follow >= kFollowMs) {
    raise(d, "follow", fmt::format("Tracker with you for {} min: {}", (now - d.follow) / 60'000, label), now);
  }
}

std::vector<RadarDev> Radar::List() {
  int64_t now = nowMs();
  std::vector<RadarDev> out;
  {
    MutexLock lock(mu_);
    applyLinksLocked(now);
    out.reserve(devs_.size());
    for (const auto& [addr, s] : devs_) out.push_back(baseView(s.dev));
  }
  std::vector<std::string> keys;
  std::vector<TwinFacts> facts;
  keys.reserve(out.size());
  // All keys are stored before any facts are built, because the facts hold views into these
  // strings.
  for (const RadarDev& c : out) keys.push_back(twinKey(c));
  for (size_t i = 0; i < out.size(); i++) facts.push_back(twinFacts(out[i], keys[i]));
  // Twins come before finishView, so that bars and band are computed from the borrowed signal.
  for (auto [classic, le] : matchTwins(facts)) applyTwin(out[classic], out[le]);
  for (RadarDev& c : out) finishView(c);
  std::sort(out.begin(), out.end(), [](const RadarDev& a, const RadarDev& b) { return a.Last > b.Last; });
  return out;
}

// Gives the same list as List but reuses each device's cached text. The first lock collects cached
// texts and copies of what must be encoded, the encoding runs unlocked, and a second short lock
// stores the new texts.
std::string Radar::ListJson() {
  int64_t now = nowMs();
  struct Item {
    const std::string* addr;  // valid under the first lock only
    int64_t last;
    uint64_t version;
    std::shared_ptr<const std::string> json;
    std::optional<RadarDev> copy;  // stale or twinned: encoded outside the lock
  };
  std::vector<Item> items;
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<std::pair<std::string, size_t>> stale;  // address, item
  {
    MutexLock lock(mu_);
    applyLinksLocked(now);
    items.reserve(devs_.size());
    std::vector<TwinFacts> facts;
    facts.reserve(devs_.size());
    for (auto& [addr, s] : devs_) {
      if (!s.twinKeyFresh) {
        s.twinKey = twinKey(s.dev);
        s.twinKeyFresh = true;
      }
      // Sharing ownership of the text keeps it alive here even if the slot drops it or is erased
      // once the lock is released.
      Item it{&addr, s.dev.Last, s.version, s.json, std::nullopt};
      if (!s.json) {
        it.copy = baseView(s.dev);
        stale.emplace_back(addr, items.size());
      }
      facts.push_back(twinFacts(s.dev, s.twinKey));
      items.push_back(std::move(it));
    }
    pairs = matchTwins(facts);
    for (auto [classic, le] : pairs) {
      // Both twins need a copy even when their cached text is fresh, because applyTwin alters
      // them.
      for (size_t i : {classic, le})
        if (!items[i].copy) items[i].copy = baseView(devs_.at(*items[i].addr).dev);
    }
  }
  // Stale devices are encoded here, outside the lock, and kept for the next call unless
  // they changed meanwhile.
  for (auto& [addr, i] : stale) items[i].json = encodeView(*items[i].copy);
  if (!stale.empty()) {
    MutexLock lock(mu_);
    for (auto& [addr, i] : stale) {
      auto it = devs_.find(addr);
      // The device may have been forgotten or changed while the lock was open; storing the text
      // then would bring back old values.
      if (it != devs_.end() && it->second.version == items[i].version) it->second.json = items[i].json;
    }
  }
  // Twins show each other's values in this answer only.
  std::vector<std::shared_ptr<const std::string>> twinned(items.size());
  // All pairs are applied before any is encoded, since an LE device with several classic twins is
  // altered more than once.
  for (auto [classic, le] : pairs) applyTwin(*items[classic].copy, *items[le].copy);
  for (auto [classic, le] : pairs) {
    for (size_t i : {classic, le}) twinned[i] = encodeView(*items[i].copy);
  }
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].last > items[b].last; });
  size_t bytes = 2;
  // Two brackets, and one comma per item. This is only an estimate, as a twin's text can differ in
  // length from the one counted.
  for (const Item& it : items) bytes += it.json->size() + 1;
  std::string out = "[";
  out.reserve(bytes);
  for (size_t i : order) {
    if (out.size() > 1) out.push_back(',');
    out += twinned[i] ? *twinned[i] : *items[i].json;
  }
  out.push_back(']');
  return out;
}

std::vector<RadarAlert> Radar::Alerts(int64_t since) {
  MutexLock lock(mu_);
  // IDs handed out so far are below nextID_. If that is 4, a since of 3 returns nothing new, while
  // 9 must stem from another run and returns everything kept.
  if (since >= nextID_) since = 0;  // the page still polls with an ID of an earlier run
  std::vector<RadarAlert> out;
  for (const RadarAlert& a : alerts_)
    if (a.ID > since) out.push_back(a);
  return out;
}

// An absent argument leaves its field alone, whereas an empty label clears it. Returns false for
// an address without a record.
bool Radar::SetKnown(std::string_view addr, std::optional<bool> known, std::optional<std::string> label) {
  MutexLock lock(mu_);
  auto it = devs_.find(upperKey(addr));
  if (it == devs_.end()) return false;
  RadarDev& d = it->second.dev;
  if (known) d.Known = *known;
  if (label) d.Label = std::string(cutUtf8(trimSpace(*label), kMaxLabelBytes));
  changed(it->second, false);
  dirty_ = true;
  return true;
}

void Radar::Forget(std::string_view addr) {
  MutexLock lock(mu_);
  if (auto it = devs_.find(upperKey(addr)); it != devs_.end()) {
    // The list entry goes first, because the iterator to it is stored in the slot that is erased
    // next.
    age_.erase(it->second.age);
    devs_.erase(it);
  }
  dirty_ = true;
}

bool Radar::Calibrate(std::string_view addr) {
  MutexLock lock(mu_);
  auto it = devs_.find(upperKey(addr));
  if (it == devs_.end() || it->second.dev.RSSI == 0) return false;
  changed(it->second, false);
  RadarDev& d = it->second.dev;
  // lround rounds halves away from zero, so -61.5 is stored as -62 and the distance comes out as
  // 0.9 m rather than exactly 1.
  d.Cal = static_cast<int>(std::lround(d.RSSI));
  d.Dist = estDist(*d.Cal, d.RSSI, kPathLoss);
  dirty_ = true;
  return true;
}

Status Radar::Save() {
  // saveMu_ lets one save finish before the next begins, so an older copy cannot overwrite a newer
  // one. mu_ is held only for copying, and feeding goes on while the file is written.
  MutexLock saving(saveMu_);
  std::vector<RadarDev> copy;
  {
    MutexLock lock(mu_);
    if (!dirty_ || store_.empty()) return {};
    copy.reserve(devs_.size());
    for (const auto& [addr, s] : devs_) copy.push_back(s.dev);
    // Cleared together with taking the copy, so a change made during the write sets it again and
    // is not lost.
    dirty_ = false;
  }
  auto written = [&]() -> Status {
    std::error_code ec;
    fs::path dir = store_.parent_path();
    // Permissions are set only on a directory created just now; an existing one keeps its own.
    if (!dir.empty() && fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms(0755), ec);
    if (ec) return fail(fsError("create " + pathToUtf8(dir), ec));
    auto w = writeFileAtomic(store_, encodeStore(copy), AtomicWrite{".tmp", fs::perms(0600), true});
    if (!w) return fail(w.error());
    return {};
  }();
  if (!written) {
    MutexLock lock(mu_);
    dirty_ = true;  // written again at the next save, not only after the next change
  }
  return written;
}

}  // namespace velmora::radar
