#include "launcher/radar/radar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/text.h"
#include "launcher/radar/adv.h"
#include "launcher/radar/classify.h"
#include "launcher/radar/radar_json.h"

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

std::string upperKey(std::string_view addr) {
  std::string s(trimSpace(addr));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string cleanName(std::string_view name) { return std::string(trimSpace(dropInvalidUtf8(name))); }

void joinVia(RadarDev& d, std::string_view self, std::string_view other) {
  if (d.Via == other)
    d.Via = "both";
  else if (d.Via.empty())
    d.Via = std::string(self);
}

void addService(RadarDev& d, std::string s) {
  if (d.Services.size() >= kMaxServices) return;
  if (std::find(d.Services.begin(), d.Services.end(), s) == d.Services.end()) d.Services.push_back(std::move(s));
}

int barsFor(const RadarDev& d) {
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

}  // namespace

std::string_view leStatusText(LeStatus s) {
  switch (s) {
    case LeStatus::kOn: return "on";
    case LeStatus::kError: return "error";
    case LeStatus::kStopped: return "stopped";
    case LeStatus::kOff: break;
  }
  return "off";
}

int64_t parseSince(std::string_view text) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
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
    logf("radar: {}: {}; starting empty", store_.string(), devs.error().message());
    return;
  }
  MutexLock lock(mu_);
  for (RadarDev& d : *devs) {
    if (d.Addr.empty()) continue;
    d.Dist = -1;
    d.RSSI = 0;
    d.samples.clear();
    d.Linked = false;
    d.LinkedSince = 0;
    d.Band.clear();
    d.Bars = 0;
    d.Dup.clear();
    std::string key = d.Addr;
    devs_[key] = std::move(d);
  }
}

void Radar::evictOne() {
  // Trackers go last: a tag that follows the user must survive a flood of one-off addresses.
  auto oldest = [this](bool spareTrackers) {
    auto best = devs_.end();
    for (auto it = devs_.begin(); it != devs_.end(); ++it) {
      const RadarDev& d = it->second;
      if (d.Known || (spareTrackers && d.Tracker)) continue;
      if (best == devs_.end() || d.Last < best->second.Last) best = it;
    }
    return best;
  };
  auto victim = oldest(true);
  if (victim == devs_.end()) victim = oldest(false);
  if (victim != devs_.end()) devs_.erase(victim);
}

RadarDev& Radar::create(const std::string& addr, int64_t now) {
  if (devs_.size() >= kMaxDevices) evictOne();
  RadarDev d;
  d.Addr = addr;
  d.First = now;
  d.Dist = -1;
  return devs_.emplace(addr, std::move(d)).first->second;
}

RadarDev& Radar::touch(const std::string& addr, int64_t now) {
  auto it = devs_.find(addr);
  RadarDev& d = it != devs_.end() ? it->second : create(addr, now);
  if (d.Last != 0 && now - d.Last > kPresenceGapMs) d.follow = 0;
  if (d.follow == 0) d.follow = now;
  d.Last = now;
  d.Count++;
  dirty_ = true;
  return d;
}

void Radar::FeedLE(const platform::LeAdvert& a) {
  uint64_t addr48 = a.addr & 0xFFFF'FFFF'FFFFull;
  if (addr48 == 0) return;
  int64_t now = nowMs();
  advData ad = parseAD(a.data);
  if (std::string name = cleanName(a.name); !name.empty()) ad.name = std::move(name);
  std::string addr = platform::fmtBtAddr(addr48);
  MutexLock lock(mu_);
  RadarDev& d = touch(addr, now);
  if (a.addrType == 1) d.Random = true;
  if (!ad.name.empty()) d.Name = ad.name;
  joinVia(d, "le", "classic");
  if (a.rssi != 0 && a.rssi >= kMinRssi && a.rssi <= kMaxRssi) pushRSSI(d, a.rssi);
  std::optional<int> tx = ad.tx ? ad.tx : a.tx;
  if (tx && *tx >= kMinTx && *tx <= kMaxTx) d.Tx = tx;
  for (uint16_t u : ad.uuid16) addService(d, fmt::format("{:04X}", u));
  for (const auto& [u, bytes] : ad.svcData) addService(d, fmt::format("{:04X}", u));
  for (const std::string& u : ad.uuid128) addService(d, u);
  classify(d, &ad);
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
    if (std::string name = cleanName(p.name); !name.empty() && upperKey(name) != addr) d.Name = std::move(name);
    if (p.cod != 0) d.Cod = p.cod;
    joinVia(d, "classic", "le");
    classify(d, nullptr);
    checkAlerts(d, now);
  }
}

void Radar::applyLinksLocked(int64_t now) {
  bt::LinkedDevices links = linked_ ? linked_() : bt::LinkedDevices{};
  for (auto& [addr, d] : devs_) d.Linked = false;
  for (const auto& [addr, link] : links) {
    std::string key = upperKey(addr);
    if (key.empty()) continue;
    auto it = devs_.find(key);
    RadarDev* d = nullptr;
    if (it != devs_.end()) {
      d = &it->second;
    } else {
      d = &create(key, now);
      d->Via = "classic";
      d->Count = 1;
      dirty_ = true;
    }
    if (!link.Name.empty() && (d->Name.empty() || d->Name == d->Addr)) d->Name = link.Name;
    d->Linked = true;
    d->LinkedSince = link.Since;
    d->Last = now;
    if (d->Via.empty()) d->Via = "classic";
    classify(*d, nullptr);
  }
}

void Radar::raise(RadarDev& d, const char* kind, std::string text, int64_t now) {
  d.alerted.insert(kind);
  alerts_.push_back(RadarAlert{nextID_++, now, kind, d.Addr, std::move(text)});
  while (alerts_.size() > kMaxAlerts) alerts_.pop_front();
}

void Radar::checkAlerts(RadarDev& d, int64_t now) {
  if (d.Known) return;
  const std::string& label = !d.Label.empty() ? d.Label : !d.Name.empty() ? d.Name : !d.Kind.empty() ? d.Kind : d.Addr;
  if (!d.alerted.contains("near") && d.Dist >= 0 && d.Dist <= kNearMetres && now - d.First <= kNearFreshMs &&
      d.First - startMs_ > kStartGraceMs) {
    raise(d, "near", fmt::format("New device nearby: {} (~{:.0f} m)", label, std::max(1.0, d.Dist)), now);
  }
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
    for (const auto& [addr, d] : devs_) {
      out.push_back(d);
      out.back().samples.clear();
      out.back().alerted.clear();
    }
  }
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i].Via != "le" || out[i].RSSI == 0) continue;
    std::string key = twinKey(out[i]);
    if (countChars(key) >= kMinTwinChars) byName.emplace(std::move(key), i);
  }
  for (size_t i = 0; i < out.size(); i++) {
    RadarDev& c = out[i];
    if (c.RSSI != 0 || c.Name.empty() || (c.Via != "classic" && c.Via != "both")) continue;
    auto it = byName.find(twinKey(c));
    if (it == byName.end() || it->second == i) continue;
    RadarDev& le = out[it->second];
    c.RSSI = le.RSSI;
    c.Dist = le.Dist;
    c.Via = "both";
    le.Dup = c.Addr;
  }
  for (RadarDev& c : out) {
    if (c.RSSI == 0 && c.Linked && c.Dist < 0) c.Dist = 1.5;
    c.Bars = barsFor(c);
    c.Band = bandFor(c.Dist);
  }
  std::sort(out.begin(), out.end(), [](const RadarDev& a, const RadarDev& b) { return a.Last > b.Last; });
  return out;
}

std::vector<RadarAlert> Radar::Alerts(int64_t since) {
  MutexLock lock(mu_);
  if (since >= nextID_) since = 0;  // the page still polls with an ID of an earlier run
  std::vector<RadarAlert> out;
  for (const RadarAlert& a : alerts_)
    if (a.ID > since) out.push_back(a);
  return out;
}

bool Radar::SetKnown(std::string_view addr, std::optional<bool> known, std::optional<std::string> label) {
  MutexLock lock(mu_);
  auto it = devs_.find(upperKey(addr));
  if (it == devs_.end()) return false;
  if (known) it->second.Known = *known;
  if (label) it->second.Label = std::string(cutUtf8(trimSpace(*label), kMaxLabelBytes));
  dirty_ = true;
  return true;
}

void Radar::Forget(std::string_view addr) {
  MutexLock lock(mu_);
  devs_.erase(upperKey(addr));
  dirty_ = true;
}

bool Radar::Calibrate(std::string_view addr) {
  MutexLock lock(mu_);
  auto it = devs_.find(upperKey(addr));
  if (it == devs_.end() || it->second.RSSI == 0) return false;
  RadarDev& d = it->second;
  d.Cal = static_cast<int>(std::lround(d.RSSI));
  d.Dist = estDist(*d.Cal, d.RSSI, kPathLoss);
  dirty_ = true;
  return true;
}

Status Radar::Save() {
  MutexLock saving(saveMu_);
  std::vector<RadarDev> copy;
  {
    MutexLock lock(mu_);
    if (!dirty_ || store_.empty()) return {};
    copy.reserve(devs_.size());
    for (const auto& [addr, d] : devs_) copy.push_back(d);
    dirty_ = false;
  }
  auto written = [&]() -> Status {
    std::error_code ec;
    fs::path dir = store_.parent_path();
    if (!dir.empty() && fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms(0755), ec);
    if (ec) return fail(fsError("create " + dir.string(), ec));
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
