/*
 * Keeps the nearby mesh's shared state and presents it to the page. Peers are stored under "bt:"
 * plus an address, and live feed links share those keys, so Peers and State can join the two
 * tables with the radio's own device list. Start registers the chat and feed services, then starts
 * the auto-connect loop and the task that watches links. Accepted streams enter through guarded,
 * which counts them so that stop can wait for them. Calls into the radio are made outside mu_, so
 * several methods take the lock in separate short blocks.
 */
#include "launcher/nearby/nearby.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "base/strings.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/nearby/feed_text.h"
#include "platform/system.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxName = 40;
constexpr size_t kMaxHost = 24;

std::string cutBytes(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

}  // namespace

// Key, via, name, feedUp and seen are written for every peer, even when empty, false or 0; the
// other members go through setIfNotEmpty.
OrderedJson peerJson(const NearbyPeer& p) {
  OrderedJson j;
  j["key"] = p.key;
  j["via"] = p.via;
  j["name"] = p.name;
  setIfNotEmpty(j, "deviceId", p.deviceId);
  setIfNotEmpty(j, "ip", p.ip);
  setIfNotEmpty(j, "addr", p.addr);
  setIfNotEmpty(j, "manual", p.manual);
  setIfNotEmpty(j, "paired", p.paired);
  setIfNotEmpty(j, "cod", p.cod);
  j["feedUp"] = p.feedUp;
  j["seen"] = p.seen;
  return j;
}

// options_ must be initialised before owner_, because dataFolder reads it. An empty btStore gives
// the owner an empty path, so its binding lives in memory only. bta_ exists exactly when a shared
// transport was passed, the same condition bt() tests.
Nearby::Nearby(NearbyOptions options)
    : options_(std::move(options)),
      clock_(*options_.clock),
      owner_(options_.btStore.empty() ? std::filesystem::path() : dataFolder() / kOwnerFile) {
  if (options_.shared != nullptr) {
    bta_ = std::make_unique<BtAuto>(options_.shared->backend(), options_.shared, *this, clock_,
                                    options_.btStore);
  }
}

Nearby::~Nearby() { stop(); }

// The destructor calls this too, so it must stand being run twice. The links and the chat are
// copied under mu_ and closed after it is released, because closing is I/O.
void Nearby::stop() {
  std::vector<std::shared_ptr<FeedLink>> links;
  std::shared_ptr<ChatSession> chat;
  {
    MutexLock lock(mu_);
    stopping_ = true;
    for (auto& [k, l] : feeds_) links.push_back(l);
    chat = chat_;
  }
  if (bta_) bta_->stop();
  if (auto* b = bt()) b->close();
  for (auto& l : links) l->c->close();
  if (chat) chat->c->close();
  {
    // A callback admitted before stopping_ was set still uses this object. The streams are closed
    // first, so that one blocked on a stream can end and bring the count to 0.
    MutexLock lock(mu_);
    handlersDone_.wait(mu_, [&]() REQUIRES(mu_) { return inHandlers_ == 0; });
  }
  tasks_.stopAndJoin();
}

// The stopping_ test and the increment share one lock: either stop sees this callback in the
// count, or the callback sees stopping_ and does not run.
void Nearby::guarded(const std::function<void()>& fn) {
  {
    MutexLock lock(mu_);
    if (stopping_) return;
    inHandlers_++;
  }
  fn();
  MutexLock lock(mu_);
  // Notifying with mu_ held keeps the waiter in stop from returning, and the object from being
  // destroyed, before notify_all is done.
  if (--inHandlers_ == 0) handlersDone_.notify_all();
}

std::filesystem::path Nearby::dataFolder() const { return options_.btStore.parent_path(); }

platform::BtBackend* Nearby::bt() {
  return options_.shared != nullptr ? &options_.shared->backend() : nullptr;
}

bool Nearby::transportAvailable() {
  auto* b = bt();
  return b != nullptr && b->available();
}

lx::LxKeys& Nearby::lxk() {
  // Concurrent first callers wait for a single load and then share the same keys.
  std::call_once(keysOnce_, [this] {
    keys_ = lx::loadLxKeys(options_.btStore.empty() ? std::filesystem::path() : dataFolder());
  });
  return *keys_;
}

void Nearby::feedLog(const std::string& line) {
  if (bta_) {
    bta_->log(line);
  } else {
    logLine("nearby: " + line);
  }
}

void Nearby::emit(const OrderedJson& event) {
  std::string text = encodeJson(event);
  text.push_back('\n');
  std::string type = event.value("type", "");
  // Only these two types are marked as frames for the hub; emitFrame always sets that mark.
  bool frame = type == "chat_frame" || type == "feed_frame";
  events_.emit(
      text.size(), [&text](LineOut& out) { out += text; }, frame, options_.frameWait);
}

void Nearby::emitFrame(std::string_view type, std::string_view key, std::string_view data) {
  // The length when the text is plain, as frame data mostly is.
  size_t size = type.size() + key.size() + data.size() + 32;
  events_.emit(
      size, [&](LineOut& out) { appendFrameEventLine(out, type, key, data); }, true, options_.frameWait);
}

void Nearby::Configure(const std::string& name, const std::string& deviceId, bool visible) {
  // Trimming comes before cutting, so leading blanks don't use up the 40 bytes. A blank name falls
  // back to the default, so name_ is never empty.
  std::string n = cutBytes(trimSpace(name), kMaxName);
  if (n.empty()) n = "Velmora";
  MutexLock lock(mu_);
  name_ = std::move(n);
  deviceId_ = deviceId;
  visible_ = visible;
}

bool Nearby::visible() {
  MutexLock lock(mu_);
  return visible_;
}

// Both services are attempted even if the first fails, and the result pair is chat, then feed. The
// callbacks capture this and run on the transport's tasks, which is why each goes through guarded.
std::pair<Status, Status> Nearby::registerServices() {
  auto* b = bt();
  if (b == nullptr)
    return {velmora::fail(std::string(platform::kBtUnavailable)),
            velmora::fail(std::string(platform::kBtUnavailable))};
  Status chat = b->listen(std::string(bt::kChatUuid), std::string(bt::kServiceName), true,
                          [this](std::shared_ptr<platform::Stream> s, std::string a) {
                            guarded([&] { handleBtChat(std::move(s), a); });
                          });
  Status feed = b->listen(std::string(bt::kFeedUuid), std::string(bt::kServiceName), false,
                          [this](std::shared_ptr<platform::Stream> s, std::string a) {
                            guarded([&] { handleBtFeed(std::move(s), a); });
                          });
  for (const auto& line : b->regInfo()) feedLog(line);
  return {chat, feed};
}

Status Nearby::Start() {
  (void)lxk();
  {
    MutexLock lock(mu_);
    // Only the first call does any work, though the page may configure repeatedly. Later calls
    // return success, so registration errors are reported once, by the call that met them.
    if (started_ || stopping_) return {};
    started_ = true;
  }
  if (!transportAvailable()) return {};
  auto [chat, feed] = registerServices();
  {
    MutexLock lock(mu_);
    // One working service is enough: if chat fails and feed registers, btListening is true
    // although Start still returns the chat error.
    btReady_ = chat || feed;
  }
  feedLog(fmt::format(
      "radio found; SDP chat service (secure) registered={}, feed service (insecure) registered={}",
      bool(chat), bool(feed)));
  // bta_ cannot be null here, since transportAvailable needs the same shared transport that made
  // the constructor create it.
  if (options_.autoConnect) bta_->startLoop();
  tasks_.spawn([this](std::stop_token stop) { watchSilentLinks(stop); });
  std::vector<std::string> errs;
  if (!chat) {
    feedLog("chat listen error: " + chat.error().message());
    errs.push_back("bt chat: " + chat.error().message());
  }
  if (!feed) {
    feedLog("feed listen error: " + feed.error().message());
    errs.push_back("bt feed: " + feed.error().message());
  }
  if (errs.empty()) return {};
  std::string joined = fmt::format("{}", fmt::join(errs, "; "));
  logLine("nearby: " + joined);
  return velmora::fail(joined);
}

std::vector<NearbyPeer> Nearby::Peers() {
  if (transportAvailable()) {
    // The radio is asked before mu_ is taken, so a slow answer doesn't hold up other users of the
    // table.
    std::vector<platform::BtDevice> devices = bt()->devices();
    MutexLock lock(mu_);
    for (const auto& d : devices) {
      std::string key = "bt:" + d.addr;
      // A known peer keeps its entry. An empty name or a cod of 0 doesn't overwrite what was
      // learnt earlier, while paired always follows the latest device list.
      auto [it, fresh] = peers_.try_emplace(key);
      NearbyPeer& p = it->second;
      if (fresh) {
        p.key = key;
        p.addr = d.addr;
        p.name = d.name;
      }
      p.paired = d.paired;
      if (d.cod != 0) p.cod = d.cod;
      if (!d.name.empty()) p.name = d.name;
    }
  }
  std::vector<NearbyPeer> out;
  {
    MutexLock lock(mu_);
    for (auto& [key, p] : peers_) {
      auto f = feeds_.find(key);
      p.feedUp = f != feeds_.end();
      if (p.feedUp && p.via == "bt") {
        // A link that has received nothing yet counts from when it came up: with seen 5000, lastRx
        // 0 and sinceMs 7000, seen becomes 7000. The max keeps seen from moving backwards.
        int64_t last = f->second->lastRx.load();
        p.seen = std::max(p.seen, last != 0 ? last : f->second->sinceMs);
      }
      out.push_back(p);
    }
  }
  // Most recently seen first, with the key breaking ties, so peers with equal times keep a steady
  // order between calls.
  std::stable_sort(out.begin(), out.end(), [](const NearbyPeer& a, const NearbyPeer& b) {
    return a.seen != b.seen ? a.seen > b.seen : a.key < b.key;
  });
  return out;
}

OrderedJson Nearby::State() {
  OrderedJson peers = OrderedJson::array();
  // Peers takes mu_ itself, so it has to finish before the block below locks it.
  for (const auto& p : Peers()) peers.push_back(peerJson(p));
  bool avail = transportAvailable();
  std::string host = cutBytes(trimSpace(platform::hostName()), kMaxHost);
  OrderedJson s;
  {
    MutexLock lock(mu_);
    s["name"] = name_;
    s["deviceId"] = deviceId_;
    s["visible"] = visible_;
    s["peers"] = std::move(peers);
    s["bt"] = avail;
    s["btListening"] = btReady_;
    s["host"] = host;
    if (chat_) {
      s["chat"] = OrderedJson{
          {"via", chat_->via}, {"key", chat_->key}, {"name", chat_->name}, {"deviceId", chat_->id}};
    }
  }
  // Asked after mu_ is released, because the auto-connect lock is taken alone.
  if (avail && bta_) s["btInfo"] = bta_->info();
  return s;
}

// Records the device as a peer and returns whether a feed link to it is already up.
bool Nearby::candidatePeer(const std::string& address, const std::string& name) {
  std::string key = "bt:" + address;
  MutexLock lock(mu_);
  auto [it, fresh] = peers_.try_emplace(key);
  NearbyPeer& p = it->second;
  if (fresh) {
    p.key = key;
    p.addr = address;
  }
  // A name offered here only fills a gap, where the stored name is empty or just the address; a
  // real name already known stays.
  if (!name.empty() && !isPlaceholderName(name) && (p.name.empty() || p.name == address)) p.name = name;
  return feeds_.contains(key);
}

std::vector<std::string> Nearby::linkedAddresses() {
  std::vector<std::string> out;
  MutexLock lock(mu_);
  for (const auto& [key, l] : feeds_) {
    if (key.starts_with("bt:")) out.push_back(key.substr(3));
  }
  return out;
}

bt::LinkedDevices Nearby::LinkedBT() {
  bt::LinkedDevices out;
  MutexLock lock(mu_);
  for (const auto& [key, l] : feeds_) {
    if (!key.starts_with("bt:")) continue;
    auto p = peers_.find(key);
    // The result is keyed by the link's own address. A link without a peer entry is still listed,
    // with an empty name.
    out[l->addr] = bt::radarLink{l->sinceMs, p == peers_.end() ? std::string() : p->second.name};
  }
  return out;
}

Status Nearby::BtScanNow() {
  if (!transportAvailable()) return velmora::fail(std::string(kNoAdapter));
  bta_->scanNow();
  return {};
}

Result<int> Nearby::BtHint(const std::vector<BtHintIn>& hints) {
  if (!transportAvailable()) return velmora::fail(std::string(kNoAdapter));
  return bta_->hint(hints);
}

// Returns a copy made under the lock, or an empty string for an unknown key, without adding a
// peer.
std::string Nearby::peerName(const std::string& key) {
  MutexLock lock(mu_);
  auto it = peers_.find(key);
  return it == peers_.end() ? std::string() : it->second.name;
}

}  // namespace velmora::nearby
