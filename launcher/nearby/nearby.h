#pragma once
// The nearby mesh: one chat and any number of feed links with nearby devices over Bluetooth
// RFCOMM, the feed links sealed with lx1, driven by the browser's page through the routes
// of routes.h and reported to it as events. Nothing touches the radio until Start.
//
// Locks: mu_ guards the peers, the chat and the feed table and is never held during I/O or
// while an event is handed on. A key's dial lock comes before mu_. The auto-connect lock is
// taken alone.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "launcher/bt/bt_shared.h"
#include "launcher/lx/lx_keys.h"
#include "launcher/nearby/auto_connect.h"
#include "launcher/nearby/events.h"
#include "launcher/nearby/feed_link.h"
#include "launcher/nearby/owner.h"
#include "launcher/nearby/request.h"
#include "platform/bluetooth.h"

namespace velmora::nearby {

inline constexpr std::string_view kLanDisabled = "LAN transport disabled: VESKAR is Bluetooth-only";
inline constexpr std::string_view kNoAdapter = "no Bluetooth adapter";
inline constexpr std::string_view kTooLarge = "message too large";
inline constexpr size_t kMaxRawFrame = 16384;
inline constexpr int kRateFrames = 400;
inline constexpr int64_t kRateWindowMs = 2000;

// One nearby device as the page sees it.
struct NearbyPeer {
  std::string key, via = "bt", name, deviceId, ip, addr;
  bool manual = false, paired = false, feedUp = false;
  uint32_t cod = 0;
  int64_t seen = 0;
};
OrderedJson peerJson(const NearbyPeer& p);

struct NearbyOptions {
  bt::BtShared* shared = nullptr;  // null: no transport at all
  std::filesystem::path btStore;   // "bt-known.json"; its folder holds the other files
  Clock* clock = &systemClock();
  std::chrono::milliseconds frameWait{5000};  // how long a frame event waits for the page
  bool autoConnect = true;                    // false: Start registers the services only
};

struct ChatSession {
  std::shared_ptr<platform::Stream> c;
  std::string via, key, name, id;
  Mutex wmu;
};

class Nearby final : public MeshPort {
 public:
  explicit Nearby(NearbyOptions options);
  ~Nearby() override;
  Nearby(const Nearby&) = delete;
  Nearby& operator=(const Nearby&) = delete;
  // Ends the auto-connect loop, closes every link and joins every task.
  void stop();

  void Configure(const std::string& name, const std::string& deviceId, bool visible);
  Status Start();
  OrderedJson State();
  std::vector<NearbyPeer> Peers();
  // The mesh's log: the Bluetooth log, or the process log without a transport.
  void feedLog(const std::string& line);

  EventHub& events() { return events_; }
  void emit(const OrderedJson& event);
  // A "feed_frame" (with its key) or a "chat_frame" (key empty), encoded without a JSON tree.
  void emitFrame(std::string_view type, std::string_view key, std::string_view data);
  QvOwner& owner() { return owner_; }
  bool transportAvailable();

  // Chat.
  Status BtConnectChat(const std::string& addr);
  void handleBtChat(std::shared_ptr<platform::Stream> s, const std::string& address);
  void handleBtChatOut(std::shared_ptr<platform::Stream> s, const std::string& address);
  bool startChat(std::shared_ptr<platform::Stream> s, const std::string& via, const std::string& key,
                 const std::string& name, const std::string& id, const std::string& dir);
  Status ChatSend(std::string_view text);
  void closeChat(const std::string& reason);
  Status AcceptIncoming();
  void RefuseIncoming(const std::string& reason);
  void CancelOutgoing();

  // Feed.
  Status FeedSend(const std::string& key, std::string_view text);
  Result<std::shared_ptr<FeedLink>> feedLink(const std::string& key);
  void handleBtFeed(std::shared_ptr<platform::Stream> s, const std::string& address);
  // One reassembled message through lx1: the plaintext, or nothing when consumed.
  Result<std::optional<std::string_view>> lxRx(const std::shared_ptr<FeedLink>& link,
                                               std::string_view message);
  // The live link of a key, if any (tests, LinkedBT).
  std::shared_ptr<FeedLink> linkOf(const std::string& key);

  // Auto-connect.
  Status BtScanNow();
  Result<int> BtHint(const std::vector<BtHintIn>& hints);
  bt::LinkedDevices LinkedBT();
  BtAuto* autoConnect() { return bta_.get(); }
  lx::LxKeys& lxk();

  // MeshPort.
  bool candidatePeer(const std::string& address, const std::string& name) override;
  Status dialFeed(const std::string& address) override;
  std::pair<Status, Status> registerServices() override;
  std::vector<std::string> linkedAddresses() override;
  bool visible() override;

 private:
  struct DialWait;
  platform::BtBackend* bt();
  std::filesystem::path dataFolder() const;
  void runFeed(std::shared_ptr<FeedLink> link);
  void receiveLoop(const std::shared_ptr<FeedLink>& link, std::string& reason);
  // feedLink for a key in canonical form.
  Result<std::shared_ptr<FeedLink>> linkOrDial(const std::string& key);
  Result<std::shared_ptr<FeedLink>> dialNew(const std::string& key);
  std::shared_ptr<FeedLink> makeLink(std::shared_ptr<platform::Stream> s, const std::string& key, bool out);
  Status write(FeedLink& link, std::string_view message);
  Status sendNow(FeedLink& link, std::string_view message);
  Status rawWrite(FeedLink& link, std::string_view bytes) REQUIRES(link.wmu);
  // Sends link.frames, paced.
  Status writeFrames(FeedLink& link) REQUIRES(link.wmu);
  void startFlush(const std::shared_ptr<FeedLink>& link);
  void flushQueue(const std::shared_ptr<FeedLink>& link);
  void linkProven(FeedLink& link);
  void noteFeedHi(const std::string& key, std::string_view text);
  // The line is made only when the link's budget lets it be logged: summing up a large
  // message costs more than carrying it.
  void logTx(FeedLink& link, const std::function<std::string()>& line);
  void logRx(FeedLink& link, const std::function<std::string()>& line);
  void chatReader(std::shared_ptr<ChatSession> session);
  bool closeChatIf(const std::shared_ptr<ChatSession>& session, const std::string& reason);
  void watchSilentLinks(std::stop_token stop);
  std::string peerName(const std::string& key);
  // Runs an accept callback unless the mesh is stopping; stop() waits for those running.
  void guarded(const std::function<void()>& fn);

  NearbyOptions options_;
  Clock& clock_;
  EventHub events_;
  QvOwner owner_;
  std::unique_ptr<BtAuto> bta_;

  std::once_flag keysOnce_;
  std::unique_ptr<lx::LxKeys> keys_;

  Mutex mu_;
  std::string name_ GUARDED_BY(mu_) = "Velmora";
  std::string deviceId_ GUARDED_BY(mu_);
  bool visible_ GUARDED_BY(mu_) = true;
  bool started_ GUARDED_BY(mu_) = false;
  bool btReady_ GUARDED_BY(mu_) = false;
  std::map<std::string, NearbyPeer> peers_ GUARDED_BY(mu_);
  std::shared_ptr<ChatSession> chat_ GUARDED_BY(mu_);
  std::map<std::string, std::shared_ptr<FeedLink>> feeds_ GUARDED_BY(mu_);
  std::map<std::string, std::shared_ptr<DialWait>> dials_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  int inHandlers_ GUARDED_BY(mu_) = 0;  // accept callbacks running on the transport's tasks
  std::condition_variable_any handlersDone_;

  TaskGroup tasks_;
};

}  // namespace velmora::nearby
