// Feed links: get or dial, send, the reader with its limits, and the lx1 receive step.
#include <fmt/format.h>

#include <thread>

#include "base/base64.h"
#include "base/format.h"
#include "base/log.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/nearby/feed_text.h"
#include "launcher/nearby/frames.h"
#include "launcher/nearby/nearby.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kDash = "\xE2\x80\x94";

int64_t unixMs(const Clock& c) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(c.wallNow().time_since_epoch()).count();
}

std::string ms(std::chrono::nanoseconds d) { return formatDuration(roundDuration(d, 1ms)); }

Error tooLarge() { return Error(std::string(kTooLarge), ErrorKind::kInvalid); }
Error queueFull() { return Error("send queue full", ErrorKind::kBusy); }

// Send refusals that leave the link as it is.
bool keepsLink(const Error& e) { return e.kind() == ErrorKind::kInvalid || e.kind() == ErrorKind::kBusy; }

// "bt:" and the canonical address; the refusals of a key the mesh cannot reach.
Result<std::string> canonicalKey(const std::string& key) {
  if (key.starts_with("lan:")) return fail(std::string(kLanDisabled));
  if (!key.starts_with("bt:")) return fail("bad key");
  auto addr = platform::canonicalBtAddr(std::string_view(key).substr(3));
  if (!addr) return fail(addr.error());
  return "bt:" + *addr;
}

}  // namespace

// One dial in progress, shared by every caller that wants the same key. The fields done and result
// are guarded by mu_, and the condition variable waits on that same mutex.
struct Nearby::DialWait {
  bool done = false;
  Result<std::shared_ptr<FeedLink>> result = fail("dial not finished");
  std::condition_variable_any cv;
};

std::shared_ptr<FeedLink> Nearby::linkOf(const std::string& key) {
  MutexLock lock(mu_);
  auto it = feeds_.find(key);
  return it == feeds_.end() ? nullptr : it->second;
}

// Wraps a fresh stream as a link that is not yet in feeds_; runFeed decides whether it gets in.
// With an lx1 state the link starts in kWaiting, where write queues messages instead of sending
// them. If none could be made, the link keeps its initial phase and runFeed sends no hello.
std::shared_ptr<FeedLink> Nearby::makeLink(std::shared_ptr<platform::Stream> s, const std::string& key,
                                           bool out) {
  s->setWriteTimeout(kStreamWriteTimeout);
  auto link = std::make_shared<FeedLink>(std::move(s), key, out, clock_);
  // Made with the link, so nothing can go out in plain text before the reader starts.
  auto lx = lx::newLx(lxk().ident());
  MutexLock q(link->qmu);
  if (lx) {
    link->lx = std::move(*lx);
    link->phase = FeedLink::Phase::kWaiting;
  }
  return link;
}

// Tries at most twice. A failed dial or a failed write on the first attempt leads to one more, and
// the second failure is returned. Refusals such as a full queue or an oversized message return at
// once and leave the link up. Success may mean only that the message was queued behind the
// handshake.
Status Nearby::FeedSend(const std::string& rawKey, std::string_view text) {
  auto key = canonicalKey(rawKey);
  if (!key) return fail(key.error());
  // With no link up, a text too large for a link still in its handshake is refused before a dial
  // is spent on it. With a link up, write applies the limit of that link's phase.
  if (text.size() > lx::kMaxSealedMessage && linkOf(*key) == nullptr) return fail(tooLarge());
  for (int attempt = 0;; attempt++) {
    auto link = linkOrDial(*key);
    if (!link) {
      if (attempt == 0) continue;
      return fail(link.error());
    }
    Status st = write(**link, text);
    if (st) {
      logTx(**link, [&] { return fmt::format("tx {}: {}", *key, feedSummary(text)); });
      return {};
    }
    if (keepsLink(st.error())) return st;
    feedLog(fmt::format("tx {} failed: {} {} closing link", *key, st.error().message(), kDash));
    (*link)->closeWith("send failed: " + st.error().message());
    if (attempt > 0) return st;
  }
}

Status Nearby::dialFeed(const std::string& address) {
  auto link = feedLink("bt:" + address);
  if (!link) return fail(link.error());
  return {};
}

Result<std::shared_ptr<FeedLink>> Nearby::feedLink(const std::string& rawKey) {
  auto key = canonicalKey(rawKey);
  if (!key) return fail(key.error());
  return linkOrDial(*key);
}

// Returns the link in feeds_, joins a dial already running for the key, or starts one. The entry
// in dials_ is made under the same lock as the lookups, so two callers cannot both dial one key.
Result<std::shared_ptr<FeedLink>> Nearby::linkOrDial(const std::string& key) {
  std::shared_ptr<DialWait> wait;
  {
    MutexLock lock(mu_);
    if (auto it = feeds_.find(key); it != feeds_.end()) return it->second;
    if (stopping_) return fail("nearby stopped");
    if (auto it = dials_.find(key); it != dials_.end()) {
      // A dial of this key is under way: its result is ours too.
      auto other = it->second;
      // The wait releases mu_, which the dialling thread needs to store its result. The local copy
      // in other keeps the entry alive after that thread has erased it from dials_.
      other->cv.wait(mu_, [&] { return other->done; });
      return other->result;
    }
    wait = std::make_shared<DialWait>();
    dials_[key] = wait;
  }
  // Dialled without mu_ held: runFeed, on its own task, takes that mutex to register the link, and
  // dialNew looks the link up under it.
  auto result = dialNew(key);
  {
    MutexLock lock(mu_);
    // The result is stored and the entry erased under one lock, so a later caller either finds the
    // link or starts a new dial, while those already waiting read this result.
    wait->done = true;
    wait->result = result;
    dials_.erase(key);
  }
  wait->cv.notify_all();
  return result;
}

Result<std::shared_ptr<FeedLink>> Nearby::dialNew(const std::string& key) {
  if (!transportAvailable()) return fail(std::string(platform::kBtUnavailable));
  std::string addr = key.substr(3);
  Clock::Time start = clock_.now();
  auto s = bt()->dial(addr, std::string(bt::kFeedUuid), false);
  if (!s) {
    feedLog(fmt::format("dial {} (insecure RFCOMM, feed UUID) failed after {}: {}", key,
                        ms(clock_.now() - start), s.error().message()));
    return fail(s.error());
  }
  auto link = makeLink(std::move(*s), key, true);
  tasks_.spawn([this, link] { runFeed(link); });
  // The spawned task registers the link, so this polls for it up to 50 times, 2 ms apart, about
  // 100 ms in all. The link found may be a different one, when an existing link for the key won
  // over ours. If none shows up in time, the dialled link is returned as it is.
  for (int i = 0; i < 50; i++) {
    if (auto l = linkOf(key)) return l;
    std::this_thread::sleep_for(2ms);
  }
  return link;
}

void Nearby::handleBtFeed(std::shared_ptr<platform::Stream> s, const std::string& address) {
  feedLog("incoming feed link from " + address);
  // The device is remembered once the link proves itself (lx1 or a message): a peer whose
  // hello is refused must not clear its own back-off by dialling in.
  runFeed(makeLink(std::move(s), "bt:" + address, false));
}

// Runs a link from registration to its end on the calling thread, for both dialled and incoming
// links. At most one link per key stays in feeds_. A link that loses is closed before it sends a
// hello or an event.
void Nearby::runFeed(std::shared_ptr<FeedLink> link) {
  std::shared_ptr<FeedLink> old;
  bool dropped = false;
  {
    MutexLock lock(mu_);
    if (stopping_) {
      dropped = true;
    } else {
      if (auto it = feeds_.find(link->key); it != feeds_.end()) old = it->second;
      // Only links of opposite directions are weighed by keepOld, the case where both sides
      // dialled each other. A second link of the same direction replaces the old one.
      if (old && old->out != link->out && keepOld(*old, link->since, link->sinceMs)) {
        dropped = true;
      } else {
        feeds_[link->key] = link;
      }
    }
  }
  auto way = [](const FeedLink& l) { return l.out ? "outgoing" : "incoming"; };
  if (dropped) {
    if (old) {
      feedLog(fmt::format("feed link {}: duplicate {} link dropped, keeping the {} link from {} ago",
                          link->key, way(*link), way(*old), ms(link->since - old->since)));
    }
    link->c->close();
    return;
  }
  if (link->lx) {
    // The hello goes out before this thread starts to read. Messages written meanwhile are queued,
    // since the phase leaves kWaiting only in the reader, so none can get ahead of it.
    MutexLock w(link->wmu);
    if (auto st = rawWrite(*link, link->lx->hello()); !st)
      feedLog(fmt::format("feed link {}: lx1 hello failed: {}", link->key, st.error().message()));
  }
  feedLog(fmt::format("feed link {} up ({}){}", link->key, way(*link),
                      old ? fmt::format(" {} replaces the previous link", kDash) : std::string()));
  // Closed after the new link took its place in feeds_, so the old link's own run finds itself
  // replaced and ends without announcing the key as down.
  if (old) old->c->close();
  emit(OrderedJson{{"type", "feed_link"}, {"key", link->key}, {"up", true}});

  std::string reason;
  receiveLoop(link, reason);
  link->c->close();
  bool current = false;
  {
    MutexLock lock(mu_);
    auto it = feeds_.find(link->key);
    // The entry is erased only if it still is this link; a newer one under the same key must stay.
    if (it != feeds_.end() && it->second == link) {
      feeds_.erase(it);
      current = true;
    }
  }
  {
    MutexLock q(link->qmu);
    // A reason recorded on the link itself takes the place of the read error, which may be no more
    // than the result of closing it.
    if (!link->closeReason.empty()) reason = link->closeReason;
    link->queue.clear();
    link->queuedBytes = 0;
  }
  if (reason.empty()) reason = "closed by peer";
  if (!current) reason += " (replaced by a newer link)";
  feedLog(fmt::format("feed link {} closed ({}): {} {} up {}, rx {} msgs/{} B, tx {} msgs/{} B", link->key,
                      way(*link), reason, kDash,
                      formatDuration(roundDuration(clock_.now() - link->since, 1s)), link->rxM.load(),
                      link->rxB.load(), link->txM.load(), link->txB.load()));
  // For a replaced link the key is still up, so neither its back-off nor the down event applies.
  if (!current) return;
  if (bta_) {
    // A link that proved itself clears the back-off of its address, so a later drop can be
    // redialled; one that did not counts as a failed try.
    if (link->proven) {
      bta_->clearTry(link->addr);
    } else {
      // Reached but refused (or silent): whichever side dialled, do not redial it at once.
      auto back = bta_->fail(link->addr, reason);
      feedLog(fmt::format("feed link {} never proved itself {} retry in {}", link->key, kDash,
                          formatDuration(back)));
    }
  }
  emit(OrderedJson{{"type", "feed_link"}, {"key", link->key}, {"up", false}});
}

// Reads frames until the stream ends or a rule is broken. It leaves reason empty at a plain end of
// stream, which runFeed then words as closed by the peer. A frame passes the rate limit, then
// reassembly, then lxRx, and only a whole message that carries data is emitted.
void Nearby::receiveLoop(const std::shared_ptr<FeedLink>& link, std::string& reason) {
  BtReassembler reassembler(clock_);
  FrameReader frames(*link->c, kMaxRawFrame);
  for (;;) {
    auto frame = frames.next();
    if (!frame) {
      if (!frame.error().is(endOfStream())) reason = frame.error().message();
      return;
    }
    link->rxB += static_cast<int64_t>(frame->size()) + 4;
    int64_t now = unixMs(clock_);
    // The limit counts raw frames, before reassembly, in a window that restarts with the first
    // frame arriving more than kRateWindowMs after its start. With a limit of 400, the 400th frame
    // in a window passes and the 401st ends the link.
    if (now - link->rateStart > kRateWindowMs) {
      link->rateStart = now;
      link->rateN = 0;
    }
    if (++link->rateN > kRateFrames) {
      reason = "rate limit: more than 400 messages in 2 s";
      return;
    }
    auto message = reassembler.push(*frame);
    if (!message) {
      reason = "bad BtFrames chunk: " + message.error().message();
      return;
    }
    if (!*message) continue;
    // Set by the first whole message, even a hello or one that cannot be read, and enough to keep
    // watchSilentLinks from closing the link.
    link->heard = true;
    std::string whole = std::move(**message);
    auto plain = lxRx(link, whole);
    if (!plain) {
      reason = plain.error().message();
      return;
    }
    // An empty result means the message was handled or dropped inside lxRx; the link goes on, but
    // the message is neither counted nor emitted and does not prove the link.
    if (!*plain) {
      reassembler.recycle(std::move(whole));
      continue;
    }
    // This view may point into whole, or into the link's buffer for opened text, so whole is
    // recycled only after the last use of text.
    std::string_view text = **plain;
    link->rxM++;
    link->lastRx = unixMs(clock_);
    linkProven(*link);
    logRx(*link, [&] { return fmt::format("rx {}: {}", link->key, feedSummary(text)); });
    // A cheap check spares most non-greetings the parse, and only the first kGreetingScan bytes
    // are looked at, however long the message is.
    if (text.size() > 10 && text.starts_with('{')) noteFeedHi(link->key, text.substr(0, kGreetingScan));
    emitFrame("feed_frame", link->key, text);
    reassembler.recycle(std::move(whole));
  }
}

// Three outcomes: an error ends the link, an empty optional swallows the message, and a view is
// text to deliver. The first message that settles a waiting link moves it to kReady, by a valid
// hello, or to kLegacy, by plain text.
Result<std::optional<std::string_view>> Nearby::lxRx(const std::shared_ptr<FeedLink>& link,
                                                     std::string_view message) {
  using Phase = FeedLink::Phase;
  using Out = std::optional<std::string_view>;
  Phase phase = link->currentPhase();
  if (phase == Phase::kPlain) {
    if (auto st = lx::allowPlaintext(lxk(), link->addr); !st) return fail(st.error());
    return Out(message);
  }
  if (phase == Phase::kLegacy) return Out(message);
  if (phase == Phase::kWaiting) {
    if (lx::isLxHello(message)) {
      auto h = lx::parseHello(message);
      if (!h) return fail("bad lx1 hello");
      auto spki = crypto::base64Decode(h->pk);
      // A key that is not valid base64 is passed on as an empty string, so lxDecide still gives
      // the verdict.
      lx::LxVerdict v =
          lx::lxDecide(lxk().pin(link->addr), h->a, h->id, h->sig, spki ? *spki : std::string());
      if (v.decision == lx::LxDecision::kRejected) {
        // What the user can do about a device that was reset or replaced.
        if (!lxk().pin(link->addr).empty())
          feedLog(
              fmt::format("feed link {}: its identity is not the one pinned for {}; if the device was "
                          "reset, remove {} from {} in the data folder to accept its new identity",
                          link->key, link->addr, link->addr, lx::kPinsFile));
        return fail(std::string(lx::kHelloRejected));
      }
      if (auto st = link->lx->accept(message); !st) return fail(st.error());
      // The pin is stored only after accept succeeded, so a hello that fails there leaves no pin
      // behind.
      if (v.decision == lx::LxDecision::kPinnedFirstUse) lxk().setPin(link->addr, v.hash);
      feedLog(fmt::format("feed link {}: lx1 handshake complete (AES-256-GCM, padding {}, {}) after {}",
                          link->key, link->lx->pad(), lx::decisionText(v.decision),
                          ms(clock_.now() - link->since)));
      bool flush = false;
      {
        MutexLock q(link->qmu);
        link->phase = Phase::kReady;
        // The phase and the flushing flag change under one lock. Otherwise a write in between
        // would see a ready link with no flush running and send ahead of the older queued
        // messages.
        flush = link->flushing = !link->queue.empty();
      }
      linkProven(*link);
      if (flush) startFlush(link);
      return Out();
    }
    if (message.empty() || message[0] != '~') {
      // Plain text from a peer that sent no hello is taken only if the policy allows it for this
      // address. The message that shows this is itself data, so it is returned for delivery.
      if (auto st = lx::allowPlaintext(lxk(), link->addr); !st) return fail(st.error());
      bool flush = false;
      {
        MutexLock q(link->qmu);
        link->phase = Phase::kLegacy;
        flush = link->flushing = !link->queue.empty();
      }
      feedLog(fmt::format("feed link {}: peer has no lx1, using plaintext (legacy)", link->key));
      if (flush) startFlush(link);
      return Out(message);
    }
    return Out();  // sealed before our handshake: unreadable
  }
  // A further hello on a ready link is ignored. A message that fails to open is dropped below with
  // a log line, and the link stays up.
  if (lx::isLxHello(message)) return Out();
  auto plain = link->lx->open(message, link->rxOpened);
  if (!plain) {
    feedLog(fmt::format("feed link {}: dropped message: {}", link->key, plain.error().message()));
    return Out();
  }
  // The ten bytes compared include the closing quote, so a type of "bk1" is swallowed here while
  // "bk12" would be delivered.
  if (plain->substr(0, 10) == R"({"t":"bk1")") return Out();
  return Out(*plain);
}

void Nearby::linkProven(FeedLink& link) {
  // The exchange lets just the first call per link go on, so the device is remembered once, not
  // with every message. The flag is set even when there is no bta_.
  if (link.proven.exchange(true) || !bta_) return;
  bta_->remember(link.addr, peerName(link.key), "");
}

// Checks the size for the link's phase, then queues or sends. Messages are queued during the
// handshake and also while the flush runs, so a new one cannot overtake those still waiting. A
// queue filled to exactly kMaxQueueBytes is accepted; one byte more is refused as busy.
Status Nearby::write(FeedLink& link, std::string_view message) {
  using Phase = FeedLink::Phase;
  {
    MutexLock q(link.qmu);
    size_t limit = link.phase == Phase::kWaiting ? lx::kMaxSealedMessage
                   : link.phase == Phase::kReady ? link.lx->maxPlaintext()
                                                 : kMaxMessage;
    if (message.size() > limit) return fail(tooLarge());
    if (link.phase == Phase::kWaiting || link.flushing) {
      // Sent in order by the flush once the handshake is done.
      if (link.queuedBytes + message.size() > kMaxQueueBytes) return fail(queueFull());
      link.queuedBytes += message.size();
      link.queue.emplace_back(message);
      return {};
    }
  }
  return sendNow(link, message);
}

Status Nearby::sendNow(FeedLink& link, std::string_view message) {
  // Held for the whole message: it guards the frame buffer, the message number and the pacing
  // record, and keeps the frames of two messages from mixing.
  MutexLock w(link.wmu);
  if (link.currentPhase() != FeedLink::Phase::kReady) return rawWrite(link, message);
  // The sealed text goes straight into the frames.
  auto body = link.lx->sealBody(message);
  if (!body) return fail(body.error());
  if (auto st = link.frames.encodeBase64(lx::kSealedPrefix, *body, ++link.msg); !st) return st;
  return writeFrames(link);
}

// Sends bytes unsealed, as the hello and plain links need. The caller holds wmu.
Status Nearby::rawWrite(FeedLink& link, std::string_view bytes) {
  if (auto st = link.frames.encode(bytes, ++link.msg); !st) return st;
  return writeFrames(link);
}

// Writes the encoded frames in batches, paced by a sliding window: sent holds one time per frame
// written within the last kPaceWindow. The caller holds wmu, so other senders wait while this one
// sleeps.
Status Nearby::writeFrames(FeedLink& link) {
  for (size_t i = 0, n = link.frames.count(); i < n;) {
    // Stay under the peer's receive limit.
    Clock::Time now = clock_.now();
    while (!link.sent.empty() && now - link.sent.front() >= kPaceWindow) link.sent.pop_front();
    if (link.sent.size() >= kPaceFrames) {
      // Sleeps just until the oldest frame leaves the window, then looks again. With a window of 2
      // s and an oldest frame 1.5 s old, that is 0.5 s.
      clock_.sleepFor(kPaceWindow - (now - link.sent.front()));
      continue;
    }
    // With 10 frames left, room for 3 in the window and 8 allowed per write, 3 go out now and the
    // other 7 in later rounds.
    size_t take = std::min({n - i, kPaceFrames - link.sent.size(), kFramesPerWrite});
    link.sent.insert(link.sent.end(), take, now);
    std::string_view out = link.frames.frames(i, i + take);
    if (auto st = link.c->write(out); !st) return st;
    link.txB += static_cast<int64_t>(out.size());
    i += take;
  }
  link.txM++;
  return {};
}

void Nearby::startFlush(const std::shared_ptr<FeedLink>& link) {
  tasks_.spawn([this, link] { flushQueue(link); });
}

// Sends what was queued during the handshake, oldest first. The lock is dropped for each send, so
// writers can keep appending meanwhile.
void Nearby::flushQueue(const std::shared_ptr<FeedLink>& link) {
  for (;;) {
    std::string m;
    {
      MutexLock q(link->qmu);
      if (link->queue.empty()) {
        // Cleared under the lock that found the queue empty, and after the last message went out,
        // so the next direct send comes after all queued ones.
        link->flushing = false;
        return;
      }
      m = std::move(link->queue.front());
      link->queue.pop_front();
      link->queuedBytes -= m.size();
    }
    if (auto st = sendNow(*link, m); !st) {
      feedLog(fmt::format("tx {} failed: {} {} closing link", link->key, st.error().message(), kDash));
      link->closeWith("send failed: " + st.error().message());
      MutexLock q(link->qmu);
      // The rest is discarded, since the link is closing, and runFeed does not announce it as
      // sent.
      link->queue.clear();
      link->queuedBytes = 0;
      link->flushing = false;
      return;
    }
  }
}

// When the limiter lets a line through, the text is built by calling line, so suppressed messages
// cost no formatting. Lines held back are reported as a count first.
void Nearby::logRx(FeedLink& link, const std::function<std::string()>& line) {
  int more = 0;
  bool ok = link.rxLog.take(clock_.now(), more);
  if (more > 0) feedLog(fmt::format("rx {}: \xE2\x80\xA6 {} more", link.key, more));
  if (ok) feedLog(line());
}

void Nearby::logTx(FeedLink& link, const std::function<std::string()>& line) {
  int more = 0;
  bool ok = false;
  {
    // Senders may be on several threads, so the limiter is used under qmu; logRx is called from
    // the link's one reader and takes no lock.
    MutexLock q(link.qmu);
    ok = link.txLog.take(clock_.now(), more);
  }
  if (more > 0) feedLog(fmt::format("tx {}: \xE2\x80\xA6 {} more", link.key, more));
  if (ok) feedLog(line());
}

// Remembers the device under the greeting's name, or under the name already known when the
// greeting has none. A peer already listed gets the new name too, but a greeting adds no entry to
// peers_.
void Nearby::noteFeedHi(const std::string& key, std::string_view text) {
  auto g = parseGreeting(text);
  if (!g || !key.starts_with("bt:")) return;
  std::string name;
  {
    MutexLock lock(mu_);
    auto it = peers_.find(key);
    if (it != peers_.end()) name = it->second.name;
    if (!g->name.empty()) {
      name = g->name;
      if (it != peers_.end()) it->second.name = name;
    }
  }
  if (bta_) bta_->remember(key.substr(3), name, g->from);
}

// Checks about once a second until stopped. Silent links are collected under mu_ and closed after
// it is released, and the shared pointers keep them alive in between.
void Nearby::watchSilentLinks(std::stop_token stop) {
  while (clock_.sleepFor(1s, stop)) {
    std::vector<std::shared_ptr<FeedLink>> silent;
    Clock::Time now = clock_.now();
    {
      MutexLock lock(mu_);
      for (auto& [k, l] : feeds_) {
        if (!l->heard && now - l->since >= kSilentLinkLimit) silent.push_back(l);
      }
    }
    for (auto& l : silent) l->closeWith("no message from the peer within 30s");
  }
}

}  // namespace velmora::nearby
