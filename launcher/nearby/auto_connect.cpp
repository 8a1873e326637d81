/*
 * Finds nearby Bluetooth devices that offer the feed service and keeps dialling them. Each step
 * asserts discoverability, runs an inquiry when one is due, gathers candidates from remembered,
 * gossiped, paired and discovered devices, and passes each through the back-off and service checks
 * before dialling it in a task of its own. The loop, an extra step from scanNow and the dial tasks
 * share the maps guarded by mu_; calls to the radio and the mesh are made without that lock.
 * Failures feed the back-off in tries_, which remember and clearTry reset for a device and scanNow
 * for all.
 */
#include "launcher/nearby/auto_connect.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/nearby/feed_text.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

// Addresses pass through here before they serve as map keys, so "aa:bb" and " AA:BB " lead to the
// same entry.
std::string upper(std::string_view s) {
  std::string out(trimSpace(s));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view boolText(bool b) { return b ? "true" : "false"; }

int64_t unixMs(Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string timeOfDay(Clock::WallTime t) {
  // "year/month/day hh:mm:ss ": the clock part.
  std::string prefix = logPrefix(std::chrono::system_clock::to_time_t(t));
  size_t space = prefix.find(' ');
  return space == std::string::npos ? prefix : prefix.substr(space + 1, 8);
}

}  // namespace

// Only upper-case hex digits match, and the whole text must fit. Callers with mixed-case input
// have to convert it first, as hint does.
Result<std::string> parseBtAddrAny(std::string_view text) {
  static const RE2 re("[0-9A-F]{2}(:[0-9A-F]{2}){5}");
  if (!RE2::FullMatch(text, re)) return velmora::fail("bad BT address " + quote(text));
  return std::string(text);
}

// The wait doubles with each earlier failure: 0 gives the base, 3 gives eight times the base.
// Capping the exponent at 10 keeps the shift from overflowing, however long a device stays away;
// kBackoffMax then limits the result. fails must not be negative.
std::chrono::seconds backoffFor(int fails) {
  auto d = kBackoffBase * (int64_t{1} << std::min(fails, 10));
  return std::min<std::chrono::seconds>(d, kBackoffMax);
}

BtAuto::BtAuto(platform::BtBackend& bt, bt::BtShared* shared, MeshPort& mesh, Clock& clock,
               std::filesystem::path knownPath)
    : bt_(bt), shared_(shared), mesh_(mesh), clock_(clock), path_(std::move(knownPath)) {
  if (!path_.empty()) {
    MutexLock lock(mu_);
    known_ = loadKnown(path_);
  }
}

// The tasks hold this, so they have to be joined before the members go away.
BtAuto::~BtAuto() { stop(); }

// The first step runs at once, and the sleep comes after it. A stop request ends the sleep, and
// with it the loop.
void BtAuto::startLoop() {
  tasks_.spawn([this](std::stop_token stop) {
    do {
      step();
    } while (clock_.sleepFor(kStepPeriod, stop));
  });
}

void BtAuto::stop() { tasks_.stopAndJoin(); }

// Takes mu_ itself, so it must not be called with the lock held. That is why the other methods
// carry their message out of the locked block and log afterwards.
void BtAuto::log(const std::string& line) {
  logLine("bt: " + line);
  MutexLock lock(mu_);
  logs_.push_back(timeOfDay(clock_.wallNow()) + " " + line);
  while (logs_.size() > kLogLines) logs_.pop_front();
}

void BtAuto::remember(const std::string& address, const std::string& name, const std::string& feedId) {
  std::string addr = upper(address);
  bool fresh = false;
  std::string shown;
  {
    MutexLock lock(mu_);
    auto it = known_.find(addr);
    fresh = it == known_.end();
    BtKnown& k = known_[addr];
    if (fresh) k.addr = addr;
    // An empty name, the address itself or a placeholder does not replace a real name learned
    // earlier.
    if (!name.empty() && name != addr && !isPlaceholderName(name)) k.name = name;
    if (!feedId.empty()) k.feedId = feedId;
    k.last = unixMs(clock_.wallNow());
    // Drops the back-off together with the stored SDP verdict, since both live in the same entry.
    tries_.erase(addr);
    saveLocked();
    shown = k.name;
  }
  if (fresh) log(fmt::format("remembered VESKAR device {} {}", addr, quote(shown)));
}

void BtAuto::clearTry(const std::string& address) {
  MutexLock lock(mu_);
  tries_.erase(upper(address));
}

// The caller holds mu_. Errors go to logLine directly because log would try to take the same lock
// again.
void BtAuto::saveLocked() {
  if (path_.empty()) return;
  if (auto st = saveKnown(path_, known_); !st)
    logLine("bt: " + std::string(kKnownFile) + " not stored: " + st.error().message());
}

std::chrono::seconds BtAuto::failLocked(const std::string& address, const std::string& error,
                                        Clock::Time now) {
  BtTry& t = tries_[upper(address)];
  // The wait is computed before the count goes up, so the first failure waits the base time and
  // the second twice that. The wait is returned so that callers can log it after unlocking.
  auto back = backoffFor(t.fails);
  t.fails++;
  t.next = now + back;
  t.err = error;
  return back;
}

std::chrono::seconds BtAuto::fail(const std::string& address, const std::string& error) {
  MutexLock lock(mu_);
  return failLocked(address, error, clock_.now());
}

int BtAuto::hint(const std::vector<BtHintIn>& hints) {
  int added = 0;
  {
    MutexLock lock(mu_);
    for (const auto& h : hints) {
      std::string addr = upper(h.addr);
      if (!parseBtAddrAny(addr)) continue;
      auto it = hints_.find(addr);
      // A full table turns away new addresses only; entries already in it are still updated.
      if (it == hints_.end() && hints_.size() >= kMaxHints) continue;
      // The last dial time is carried over into the new entry. Otherwise each repeated piece of
      // gossip would cancel the kGossipRedial pause.
      std::optional<Clock::Time> dial = it == hints_.end() ? std::nullopt : it->second.dial;
      if (it == hints_.end()) added++;
      BtHintIn stored = h;
      stored.addr = addr;
      hints_[addr] = Hint{std::move(stored), dial};
    }
  }
  if (added > 0) log(fmt::format("learned {} BT address(es) of mesh peers from gossip", added));
  return added;
}

void BtAuto::scanNow() {
  {
    MutexLock lock(mu_);
    // Without a last inquiry the next step starts one straight away, and with tries_ empty it
    // neither waits for back-offs nor trusts old SDP verdicts.
    lastInq_.reset();
    tries_.clear();
    if (extraStep_) return;  // the step already running will see the cleared state
    // At most one extra step is queued at a time, however often scanNow is called; the task lowers
    // the flag when its step is done.
    extraStep_ = true;
  }
  tasks_.spawn([this] {
    step();
    MutexLock lock(mu_);
    extraStep_ = false;
  });
}

void BtAuto::reRegister(const std::string& reason) {
  log(fmt::format("re-registering SDP services ({})", reason));
  bt_.close();
  auto [chat, feed] = mesh_.registerServices();
  if (!chat || !feed) {
    log(fmt::format("re-register errors: chat={} feed={}", chat ? "<nil>" : chat.error().message(),
                    feed ? "<nil>" : feed.error().message()));
  }
}

void BtAuto::assertDiscovery() {
  Clock::Time now = clock_.now();
  std::string prev;
  {
    MutexLock lock(mu_);
    if (lastDisc_ && now - *lastDisc_ < kDiscoveryPeriod) return;
    // Noted before the radio is asked, so a failing radio is also tried only once per
    // kDiscoveryPeriod and a step running at the same time returns above.
    lastDisc_ = now;
    prev = disc_;
  }
  std::string text;
  Status st;
  if (!mesh_.visible()) {
    // Hidden by the page: known peers still connect, nobody new is invited.
    text = "not discoverable: hidden by the page";
  } else {
    st = bt_.enableDiscovery();
    text = st ? "discoverable + connectable" : "not discoverable: " + st.error().message();
  }
  bool lost = false;
  {
    MutexLock lock(mu_);
    disc_ = text;
    // The lost flag stays up once set, and every re-registration closes listeners and so
    // sets it: one loss asks for one re-registration.
    if (bt_.listenLost() && !lostHandled_) lost = lostHandled_ = true;
  }
  // A lost listener takes precedence, so one pass registers at most once. Otherwise registration
  // is renewed only when the state has changed to discoverable from another one; on the first pass
  // prev is empty and nothing is repeated.
  if (lost) {
    reRegister("listener lost");
  } else if (!prev.empty() && text != prev && st && mesh_.visible()) {
    reRegister("radio state changed");
  }
  // An unchanged state is not logged again, which keeps the short log from filling with the same
  // line.
  if (text == prev) return;
  if (!mesh_.visible()) {
    log("visibility off: not asserting discoverability (known devices still connect)");
  } else if (!st) {
    log(fmt::format("could not make this PC discoverable/connectable: {} (it still dials other devices)",
                    st.error().message()));
  } else {
    log("radio set discoverable + accepting incoming connections");
  }
}

void BtAuto::inquire() {
  auto found = bt_.inquiry(kInquirySeconds);
  if (!found) {
    log("inquiry failed: " + found.error().message());
    return;
  }
  if (shared_ != nullptr) shared_->btInquiryDone(*found, unixMs(clock_.wallNow()));
  std::vector<std::string> items;
  for (const auto& d : *found) {
    items.push_back(
        fmt::format("{} {} cod={:06X} paired={}", d.addr, quote(d.name), d.cod, boolText(d.paired)));
  }
  log(fmt::format("inquiry: {} device(s) {}", found->size(), fmt::join(items, "; ")));
  MutexLock lock(mu_);
  // Fresh means neither remembered nor present in tries_. A device that answered an SDP query has
  // an entry there, so seeing it again does not count as news.
  bool fresh = std::any_of(found->begin(), found->end(), [&](const platform::BtDevice& d) REQUIRES(mu_) {
    std::string a = upper(d.addr);
    return !known_.contains(a) && !tries_.contains(a);
  });
  found_ = std::move(*found);
  if (fresh) {
    inqGap_ = kInquiryGapMin;
  } else {
    // Without news the gap grows by half each time: 40 s would become 60 s, then 90 s, up to
    // kInquiryGapMax. One fresh device sets it back to the minimum.
    inqGap_ = std::min<std::chrono::milliseconds>(inqGap_ * 3 / 2, kInquiryGapMax);
  }
}

std::vector<BtAuto::Cand> BtAuto::candidates(Clock::Time now) {
  std::vector<platform::BtDevice> cached = bt_.devices();
  MutexLock lock(mu_);
  std::vector<Cand> out;
  std::set<std::string> listed;
  auto add = [&](std::string addr, std::string name, const char* reason, bool sdp) {
    // The first source to list an address wins, so the order of the loops below is a ranking. A
    // device both remembered and paired is added as remembered and skips the SDP check.
    if (!listed.insert(addr).second) return;
    out.push_back(Cand{std::move(addr), std::move(name), reason, sdp});
  };
  for (const auto& [addr, k] : known_) add(addr, k.name, "remembered", false);
  for (auto& [addr, h] : hints_) {
    if (listed.contains(addr) || (h.dial && now - *h.dial < kGossipRedial)) continue;
    // The pause counts from being listed, even if consider then decides not to dial.
    h.dial = now;
    add(addr, h.h.name, "gossip", false);
  }
  for (const auto& d : cached) {
    if (d.paired) add(upper(d.addr), d.name, "paired", true);
  }
  for (const auto& d : found_) add(upper(d.addr), d.name, "discovered", true);
  return out;
}

void BtAuto::consider(const Cand& c, Clock::Time now) {
  // Asked before the back-off is looked at, so the mesh hears of a candidate on every pass, and
  // outside mu_.
  bool linked = mesh_.candidatePeer(c.addr, c.name);
  int verdict = 0;
  {
    MutexLock lock(mu_);
    if (linked || dialing_.contains(c.addr)) return;
    auto it = tries_.find(c.addr);
    if (it != tries_.end() && now < it->second.next) return;
    // A verdict of 1 means the service was found, -1 that it is absent, and 0 that nothing usable
    // is known. After kSdpReuse an old answer is ignored and the device is asked again.
    if (it != tries_.end() && it->second.sdp != 0 && now - it->second.sdpAt < kSdpReuse)
      verdict = it->second.sdp;
  }
  if (c.sdpCheck) {
    if (verdict < 0) return;
    if (verdict == 0) {
      auto has = bt_.hasService(c.addr, std::string(bt::kFeedUuid));
      std::chrono::seconds back{0};
      {
        MutexLock lock(mu_);
        BtTry& t = tries_[c.addr];
        t.sdpAt = now;
        // A failed query stores 0, not -1: an unreachable device has not said that it lacks the
        // service. It is asked again once the back-off ends.
        t.sdp = has ? (*has ? 1 : -1) : 0;
        if (!has) back = failLocked(c.addr, has.error().message(), now);
      }
      if (!has) {
        log(fmt::format("SDP {} {} ({}): {} \xE2\x80\x94 retry in {}", c.addr, quote(c.name), c.reason,
                        has.error().message(), formatDuration(back)));
        return;
      }
      log(fmt::format("SDP {} {} ({}): VESKAR feed service {}", c.addr, quote(c.name), c.reason,
                      boolText(*has)));
      if (!*has) return;
    }
  }
  dial(c);
}

void BtAuto::dial(const Cand& c) {
  {
    MutexLock lock(mu_);
    // The insert is test and claim in one: if two steps reach the same device, the second finds
    // the address taken and returns.
    if (!dialing_.insert(c.addr).second) return;
  }
  log(fmt::format("dial feed {} {} ({}, insecure RFCOMM)", c.addr, quote(c.name), c.reason));
  // The candidate is copied because the task outlives the list that step is walking through.
  tasks_.spawn([this, c] {
    Status st = mesh_.dialFeed(c.addr);
    std::chrono::seconds back{0};
    {
      MutexLock lock(mu_);
      // Released on success and failure alike, under the same lock that records the back-off, so
      // no step can see the address free before its wait is set.
      dialing_.erase(c.addr);
      if (!st) back = failLocked(c.addr, st.error().message(), clock_.now());
    }
    if (!st) {
      log(fmt::format("dial {} failed: {} \xE2\x80\x94 retry in {}", c.addr, st.error().message(),
                      formatDuration(back)));
      return;
    }
    // The back-off is cleared once the link has proved itself (lx1 or a message), not here:
    // a peer that is reached but refused must not be redialled every step.
    log(fmt::format("feed link up {} {} (outgoing)", c.addr, quote(c.name)));
  });
}

void BtAuto::step() {
  assertDiscovery();
  Clock::Time now = clock_.now();
  bool inquireNow = false;
  {
    MutexLock lock(mu_);
    if (!lastInq_ || now - *lastInq_ >= inqGap_) {
      // The time is claimed under the lock before the inquiry starts, so the loop and an extra
      // step do not both run one for the same gap.
      lastInq_ = now;
      lastInqMs_ = unixMs(clock_.wallNow());
      inquireNow = true;
    }
  }
  if (inquireNow) inquire();
  for (const Cand& c : candidates(now)) consider(c, now);
}

OrderedJson BtAuto::info() {
  struct Dev {
    std::string addr, name, status = "idle", err;
    bool known = false, paired = false;
  };
  // Fetched before mu_ is taken, so the mesh is not called with the lock held.
  std::vector<std::string> linked = mesh_.linkedAddresses();
  Clock::Time now = clock_.now();
  std::map<std::string, Dev> devs;
  auto dev = [&](const std::string& addr) -> Dev& {
    auto [it, fresh] = devs.try_emplace(addr);
    // A new entry shows its address as the name until a better one turns up.
    if (fresh) it->second.addr = it->second.name = addr;
    return it->second;
  };
  OrderedJson out;
  {
    MutexLock lock(mu_);
    for (const auto& d : found_) {
      Dev& x = dev(upper(d.addr));
      if (isPlaceholderName(d.name)) {
        x.name = "Unnamed VESKAR candidate";
      } else if (!d.name.empty()) {
        x.name = d.name;
      }
      x.paired = d.paired;
      x.status = "in range";
    }
    // The order of these passes matters because later ones overwrite earlier ones: a remembered
    // name replaces the scanned one, a retry or missing service replaces "in range", and "linked"
    // comes last and beats them all.
    for (const auto& [addr, k] : known_) {
      Dev& x = dev(addr);
      x.known = true;
      if (!k.name.empty()) x.name = k.name;
    }
    for (const auto& [addr, t] : tries_) {
      Dev& x = dev(addr);
      if (t.sdp == -1) {
        x.status = "no VESKAR";
      } else if (t.fails > 0) {
        auto left = std::chrono::round<std::chrono::seconds>(t.next - now);
        x.status = fmt::format("retry in {}s", left.count());
        x.err = t.err;
      }
    }
    for (const auto& addr : linked) dev(addr).status = "linked";
    out["discoverable"] = disc_;
    std::vector<const Dev*> list;
    // The pointers stay valid because nothing is added to devs from here on.
    for (const auto& [a, d] : devs) list.push_back(&d);
    std::stable_sort(list.begin(), list.end(), [](const Dev* a, const Dev* b) {
      bool la = a->status == "linked", lb = b->status == "linked";
      return la != lb ? la : a->addr < b->addr;
    });
    OrderedJson arr = OrderedJson::array();
    for (const Dev* d : list) {
      OrderedJson j;
      j["addr"] = d->addr;
      j["name"] = d->name;
      j["status"] = d->status;
      j["known"] = d->known;
      j["paired"] = d->paired;
      setIfNotEmpty(j, "err", d->err);
      arr.push_back(std::move(j));
    }
    out["devices"] = std::move(arr);
    out["log"] = OrderedJson(std::vector<std::string>(logs_.begin(), logs_.end()));
    out["lastInquiry"] = lastInqMs_;
  }
  return out;
}

KnownDevices BtAuto::known() {
  MutexLock lock(mu_);
  return known_;
}

std::optional<BtTry> BtAuto::tryOf(const std::string& address) {
  MutexLock lock(mu_);
  auto it = tries_.find(upper(address));
  if (it == tries_.end()) return std::nullopt;
  return it->second;
}

std::chrono::seconds BtAuto::inquiryGap() {
  MutexLock lock(mu_);
  // The cast drops fractions, so a gap of 67.5 s reads as 67 s.
  return std::chrono::duration_cast<std::chrono::seconds>(inqGap_);
}

}  // namespace velmora::nearby
