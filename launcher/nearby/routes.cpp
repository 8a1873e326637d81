/*
 * Exposes the mesh over HTTP. Actions share one wrapper that checks the request, decodes it and
 * turns the operation's result into a reply. Events reach the page in one of two ways: a stream
 * that stays open, or repeated polls tied to a session id whose channel collects lines between
 * requests. Both begin with a full state line, so the page has a base for the events that follow.
 * A background task drops poll sessions that have gone quiet, and the destructor joins it before
 * releasing the remaining channels.
 */
#include "launcher/nearby/routes.h"

#include <algorithm>
#include <functional>

#include "base/log.h"
#include "http/reply.h"
#include "launcher/nearby/nearby.h"
#include "launcher/services/guards.h"
#include "platform/bt_settings.h"
#include "platform/frozen_pages.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;
using Reply = Result<std::optional<OrderedJson>>;
using Op = std::function<Reply(const NearbyReq&)>;

constexpr std::string_view kNotOwnerAction = "not_owner: VESKAR runs with another identity on this PC";

// Success becomes an empty optional, which action answers with {"ok":true}; a failure becomes its
// 409 reply.
Reply done(Status st) {
  if (!st) return fail(st.error());
  return std::optional<OrderedJson>();
}

http::SteadyTime steadyIn(std::chrono::nanoseconds d) { return std::chrono::steady_clock::now() + d; }

// Guard, method, owner, body, operation, reply.
http::Handler action(Nearby& n, Op op, std::optional<std::chrono::seconds> deadline = std::nullopt) {
  // The handler holds n by reference, so the mesh must outlive the router's use of it. The checks
  // come before the body is read, so a refused request never reaches op.
  return [&n, op = std::move(op), deadline](http::Request& r, http::ResponseWriter& w) {
    if (!services::nearbyGuard(r, w)) return;
    if (r.method != "POST") return http::postOnly(w);
    if (!n.owner().allow(r.headers.get("X-QV-Me"))) return http::replyText(w, 409, kNotOwnerAction);
    if (deadline) w.setWriteDeadline(steadyIn(*deadline));
    auto body = http::readBody(r, kMaxActionBody);
    // A body that can't be read and one that can't be parsed take the same path and get the same
    // 400.
    auto req = body ? parseNearbyReq(*body) : tl::unexpected(body.error());
    if (!req) return http::replyText(w, 400, "bad json");
    auto result = op(*req);
    if (!result)
      return http::replyJson(w, OrderedJson{{"ok", false}, {"error", result.error().message()}}, 409);
    http::replyJson(w, result->value_or(OrderedJson{{"ok", true}}));
  };
}

// Cut to n characters (code points of UTF-8 text).
std::string cutChars(std::string_view s, size_t n) {
  size_t chars = 0, i = 0;
  for (; i < s.size(); i++) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted. With n = 1, the bytes C3
    // A9 21 count C3, pass over A9 and stop at 21, leaving the two-byte character whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      chars++;
    }
  }
  return std::string(s.substr(0, i));
}

}  // namespace

NearbyRoutes::NearbyRoutes(Nearby& n, http::Router& router, Clock& clock, RouteTimes times)
    : nearby_(n), clock_(clock), times_(times) {
  router.handle("/nearby/state", [&n](http::Request& r, http::ResponseWriter& w) {
    if (!services::nearbyGuard(r, w)) return;
    http::replyJson(w, n.State());
  });
  router.handle("/nearby/events", [this](http::Request& r, http::ResponseWriter& w) { events(r, w); });
  router.handle("/nearby/poll", [this](http::Request& r, http::ResponseWriter& w) { poll(r, w); });
  // Configure runs before Start, so the name and visibility are set before anything registers. A
  // failed Start still returns the state, with the error as "warning", because the rest of the
  // mesh remains usable by the page.
  router.handle("/nearby/config", action(n, [&n](const NearbyReq& q) -> Reply {
                  n.Configure(q.name, q.deviceId, q.visible.value_or(true));
                  Status st = n.Start();
                  OrderedJson s = n.State();
                  if (!st) s["warning"] = st.error().message();
                  return s;
                }));
  // Unlike /nearby/bt/scan, which reports a missing adapter as an error, this answers ok without a
  // radio.
  router.handle("/nearby/scan", action(n, [&n](const NearbyReq&) -> Reply {
                  if (n.transportAvailable()) (void)n.BtScanNow();
                  return std::optional<OrderedJson>();
                }));
  router.handle("/nearby/bt/settings",
                action(n, [](const NearbyReq&) { return done(platform::openBtSettings()); }));
  router.handle("/nearby/bt/scan", action(n, [&n](const NearbyReq&) { return done(n.BtScanNow()); }));
  router.handle("/nearby/bt/hint", action(n, [&n](const NearbyReq& q) -> Reply {
                  auto added = n.BtHint(q.hints);
                  if (!added) return fail(added.error());
                  return OrderedJson{{"added", *added}};
                }));
  router.handle("/nearby/addip",
                action(n, [](const NearbyReq&) -> Reply { return fail(std::string(kLanDisabled)); }));
  router.handle("/nearby/chat/connect", action(n, [&n](const NearbyReq& q) -> Reply {
                  if (q.addr.empty()) return fail(std::string(kLanDisabled));
                  return done(n.BtConnectChat(q.addr));
                }));
  router.handle("/nearby/chat/accept",
                action(n, [&n](const NearbyReq&) { return done(n.AcceptIncoming()); }));
  router.handle("/nearby/chat/refuse", action(n, [&n](const NearbyReq& q) -> Reply {
                  n.RefuseIncoming(cutChars(q.reason.empty() ? "REFUSED" : q.reason, 40));
                  return std::optional<OrderedJson>();
                }));
  router.handle("/nearby/chat/cancel", action(n, [&n](const NearbyReq&) -> Reply {
                  n.CancelOutgoing();
                  return std::optional<OrderedJson>();
                }));
  router.handle("/nearby/chat/close", action(n, [&n](const NearbyReq&) -> Reply {
                  n.closeChat("local");
                  return std::optional<OrderedJson>();
                }));
  router.handle("/nearby/chat/send",
                action(n, [&n](const NearbyReq& q) { return done(n.ChatSend(q.data)); }));
  // The only action given a write deadline of its own.
  router.handle(
      "/nearby/feed/send",
      action(
          n, [&n](const NearbyReq& q) { return done(n.FeedSend(q.key, q.data)); }, kFeedSendDeadline));
  router.handle("/nearby/log", action(n, [&n](const NearbyReq& q) -> Reply {
                  std::string text = cutChars(q.data, 400);
                  // Control characters become blanks so that one call makes one log line: "a",
                  // newline, "b" is logged as "a b".
                  for (char& c : text) {
                    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
                  }
                  n.feedLog("qv: " + text);
                  return std::optional<OrderedJson>();
                }));
  tasks_.spawn([this](std::stop_token stop) {
    while (clock_.sleepFor(kPollHousekeeping, stop)) expireSessions();
  });
}

NearbyRoutes::~NearbyRoutes() {
  // The housekeeping task also walks sessions_ and unsubscribes channels, so it has to end before
  // the map is emptied of its subscriptions.
  tasks_.stopAndJoin();
  MutexLock lock(mu_);
  for (auto& [sid, s] : sessions_) nearby_.events().unsubscribe(s.ch);
}

void NearbyRoutes::expireSessions() {
  Clock::Time now = clock_.now();
  MutexLock lock(mu_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // A session exactly kPollExpiry old is kept; only an older one goes. erase returns the next
    // iterator, so the loop must not advance again in this branch.
    if (now - it->second.last > kPollExpiry) {
      nearby_.events().unsubscribe(it->second.ch);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t NearbyRoutes::sessionCount() {
  MutexLock lock(mu_);
  return sessions_.size();
}

void NearbyRoutes::events(http::Request& r, http::ResponseWriter& w) {
  if (!services::nearbyGuard(r, w)) return;
  if (!nearby_.owner().allow(r.headers.get("X-QV-Me"))) return http::replyText(w, 409, "not_owner");
  // A page that stops reading is cut after 30 s without progress, re-armed per write.
  auto arm = [&] { w.setWriteDeadline(steadyIn(kStreamWriteDeadline)); };
  arm();
  w.header().set("Content-Type", "application/x-ndjson");
  w.header().set("X-Content-Type-Options", "nosniff");
  // Subscribing before the state is taken means an event arriving in between waits in the channel
  // instead of being lost. The page may thus see a change both in the state and as an event.
  auto ch = nearby_.events().subscribe();
  struct Unsub {
    Nearby& n;
    std::shared_ptr<EventChannel> ch;
    ~Unsub() { n.events().unsubscribe(ch); }
  } unsub{nearby_, ch};
  std::string line = encodeJson(OrderedJson{{"type", "state"}, {"state", nearby_.State()}}) + "\n";
  if (!w.write(line) || !w.flush()) return;
  // While this thread sleeps, a producer sends small lines itself: one wake-up less on an
  // event's way to the page.
  struct Sink final : IdleSink {
    explicit Sink(http::ResponseWriter& writer) : w(writer) {}
    bool offer(const LineBatch& lines) override { return w.offer(lines.pieces()); }
    http::ResponseWriter& w;
  } sink(w);
  // Declared after unsub, so it is destroyed first: the channel lets go of the sink, which lives
  // on this stack and refers to w, before it is unsubscribed.
  struct Unsink {
    EventChannel& ch;
    ~Unsink() { ch.setSink(nullptr); }
  } unsink{*ch};
  // Set only once the state line is flushed, so a producer's offer cannot get ahead of it.
  ch->setSink(&sink);
  std::vector<std::stop_token> stops{r.stop, w.clientGone()};
  auto nextPing = std::chrono::steady_clock::now() + times_.ping;
  // The queued lines come as pieces of the channel's blocks, lent to the socket in writes of
  // at most what one send passes on in one go, each with a fresh deadline.
  LineBatch lines;
  std::vector<std::string_view> group;
  // Cuts the pieces into groups of at most kGroup bytes. If kGroup were 100, pieces of 70 and 50
  // would go out as 70 + 30 and then 20. The views point into lines, which must stay unchanged
  // until the writes return.
  auto writeLines = [&]() -> Status {
    constexpr size_t kGroup = std::min(kStreamBatch, platform::kFrozenSendAtOnce);
    size_t inGroup = 0;
    auto send = [&]() -> Status {
      arm();
      auto st = w.writeFrozen(group);
      group.clear();
      inGroup = 0;
      return st;
    };
    for (std::string_view piece : lines.pieces()) {
      while (!piece.empty()) {
        std::string_view part = piece.substr(0, kGroup - inGroup);
        group.push_back(part);
        inGroup += part.size();
        piece.remove_prefix(part.size());
        if (inGroup == kGroup) {
          if (auto st = send(); !st) return st;
        }
      }
    }
    return group.empty() ? Status{} : send();
  };
  for (;;) {
    // The wait runs to a fixed ping time, which events don't move: with a 10 s ping, an event at 4
    // s leaves a wait of 6 s. Once the time has passed the wait is 0, so queued lines still go
    // first and the ping follows when there are none.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextPing - std::chrono::steady_clock::now());
    lines.clear();
    // Lines already queued go out with the first: one write for a burst, and no line waits
    // for a later one.
    auto got = ch->next(lines, kStreamBatch, std::max(left, 0ms), stops);
    if (got == EventChannel::Got::kStopped) return;
    if (got == EventChannel::Got::kTaken) {
      (void)w.write("{\"type\":\"taken\"}\n");
      (void)w.flush();
      return;
    }
    if (got == EventChannel::Got::kTimeout) {
      nextPing = std::chrono::steady_clock::now() + times_.ping;
      arm();
      if (!w.write("{\"type\":\"ping\"}\n") || !w.flush()) return;
      continue;
    }
    arm();  // the flush may send what a producer's offer left
    if (!writeLines() || !w.flush()) return;
  }
}

void NearbyRoutes::poll(http::Request& r, http::ResponseWriter& w) {
  if (!services::nearbyGuard(r, w)) return;
  if (!nearby_.owner().allow(r.headers.get("X-QV-Me"))) return http::replyText(w, 409, "not_owner");
  w.setWriteDeadline(steadyIn(kPollDeadline));
  // Cut before the lookup, which bounds the size of the keys kept in sessions_.
  std::string sid = cutChars(r.queryValue("sid"), 64);
  if (sid.empty()) return http::replyText(w, 400, "sid required");
  std::shared_ptr<EventChannel> ch;
  bool fresh = false;
  {
    // Lookup and subscription share one lock, so two requests with the same new sid end up on one
    // channel.
    MutexLock lock(mu_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) {
      it = sessions_.emplace(sid, PollSub{nearby_.events().subscribe(), clock_.now()}).first;
      fresh = true;
    }
    it->second.last = clock_.now();
    // The copied pointer keeps the channel alive through the wait below, even if the session is
    // erased meanwhile.
    ch = it->second.ch;
  }
  w.header().set("Content-Type", "application/x-ndjson");
  std::string body;
  LineBatch lines;
  // A new session is answered at once with the state and whatever is already queued; only later
  // polls wait for events.
  if (fresh) {
    body = encodeJson(OrderedJson{{"type", "state"}, {"state", nearby_.State()}}) + "\n";
    ch->take(lines, kPollBatch - body.size());
  } else {
    switch (ch->next(lines, kPollBatch, times_.pollWait, {r.stop, w.clientGone()})) {
      case EventChannel::Got::kStopped:
        return;
      case EventChannel::Got::kTaken:
        body = "{\"type\":\"taken\"}\n";
        break;
      case EventChannel::Got::kEvent:
        break;
      case EventChannel::Got::kTimeout:
        ch->take(lines, kPollBatch);  // what came in as the wait ended
        break;
    }
  }
  body += lines.joined();
  {
    MutexLock lock(mu_);
    // Refreshed again so that time spent waiting doesn't count towards expiry. The session is
    // looked up anew because expireSessions may have erased it while mu_ was free.
    if (auto it = sessions_.find(sid); it != sessions_.end()) it->second.last = clock_.now();
  }
  // A poll that timed out with nothing queued still gets 200, with an empty body.
  w.writeHeader(200);
  (void)w.write(body);
}

}  // namespace velmora::nearby
