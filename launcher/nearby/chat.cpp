// The one live chat: a framed two-way stream over the authenticated chat service.
#include "base/log.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/nearby/frames.h"
#include "launcher/nearby/nearby.h"

namespace velmora::nearby {

Status Nearby::BtConnectChat(const std::string& addr) {
  if (!transportAvailable()) return fail(std::string(platform::kBtUnavailable));
  {
    MutexLock lock(mu_);
    if (chat_) return fail("busy");
  }
  emit(OrderedJson{{"type", "chat_outgoing_wait"}, {"key", "bt:" + addr}});
  tasks_.spawn([this, addr] {
    auto s = bt()->dial(addr, std::string(bt::kChatUuid), true);
    if (!s) {
      emit(OrderedJson{{"type", "chat_refused"}, {"reason", "BT: " + s.error().message()}});
      return;
    }
    auto canon = platform::canonicalBtAddr(addr);
    handleBtChatOut(std::move(*s), canon ? *canon : addr);
  });
  return {};
}

void Nearby::handleBtChat(std::shared_ptr<platform::Stream> s, const std::string& address) {
  std::string key = "bt:" + address;
  std::string name = peerName(key);
  startChat(std::move(s), "bt", key, name.empty() ? address : name, "", "incoming");
}

void Nearby::handleBtChatOut(std::shared_ptr<platform::Stream> s, const std::string& address) {
  std::string key = "bt:" + address;
  std::string name = peerName(key);
  startChat(std::move(s), "bt", key, name.empty() ? address : name, "", "outgoing");
}

bool Nearby::startChat(std::shared_ptr<platform::Stream> s, const std::string& via, const std::string& key,
                       const std::string& name, const std::string& id, const std::string& dir) {
  auto session = std::make_shared<ChatSession>();
  s->setWriteTimeout(kStreamWriteTimeout);
  session->c = std::move(s);
  session->via = via;
  session->key = key;
  session->name = name;
  session->id = id;
  {
    MutexLock lock(mu_);
    if (chat_ || stopping_) {
      session->c->close();
      return false;
    }
    chat_ = session;
  }
  emit(OrderedJson{{"type", "chat_connected"},
                   {"via", via},
                   {"key", key},
                   {"name", name},
                   {"deviceId", id},
                   {"dir", dir}});
  tasks_.spawn([this, session] { chatReader(session); });
  return true;
}

void Nearby::chatReader(std::shared_ptr<ChatSession> session) {
  for (;;) {
    auto frame = readFrame(*session->c, kChatFrameLimit);
    if (!frame) break;
    emit(OrderedJson{{"type", "chat_frame"}, {"data", *frame}});
  }
  closeChatIf(session, "peer");
}

bool Nearby::closeChatIf(const std::shared_ptr<ChatSession>& session, const std::string& reason) {
  bool live = false;
  {
    MutexLock lock(mu_);
    if (chat_ == session) {
      chat_.reset();
      live = true;
    }
  }
  session->c->close();
  if (live) emit(OrderedJson{{"type", "chat_closed"}, {"reason", reason}});
  return live;
}

Status Nearby::ChatSend(std::string_view text) {
  std::shared_ptr<ChatSession> session;
  {
    MutexLock lock(mu_);
    session = chat_;
  }
  if (!session) return fail("no chat");
  MutexLock w(session->wmu);
  if (auto st = writeFrame(*session->c, text, kChatFrameLimit); !st) {
    // Only the session written to: a chat that replaced it meanwhile stays up.
    closeChatIf(session, "write failed");
    return st;
  }
  return {};
}

void Nearby::closeChat(const std::string& reason) {
  std::shared_ptr<ChatSession> session;
  {
    MutexLock lock(mu_);
    session = chat_;
  }
  if (session) closeChatIf(session, reason);
}

// The LAN handshake has no enabled transport: nothing is ever pending.
Status Nearby::AcceptIncoming() { return fail("no pending request"); }
void Nearby::RefuseIncoming(const std::string&) {}
void Nearby::CancelOutgoing() {}

}  // namespace velmora::nearby
