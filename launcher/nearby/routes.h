#pragma once
// The page API of the mesh under "/nearby/": the action routes, the event stream and the
// long poll with its sessions. Every route applies the mesh guard; actions and the two
// event routes also check the page identity (X-QV-Me).

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "http/http.h"
#include "launcher/nearby/events.h"

namespace velmora::nearby {

class Nearby;

inline constexpr uint64_t kMaxActionBody = 12582912;
inline constexpr std::chrono::seconds kStreamPing{15};
inline constexpr std::chrono::seconds kStreamWriteDeadline{30};
// What the stream writes at once when events queue up.
inline constexpr size_t kStreamBatch = 1 << 20;
inline constexpr std::chrono::seconds kPollDeadline{40};
inline constexpr std::chrono::seconds kPollWait{20};
inline constexpr size_t kPollBatch = 4194304;
inline constexpr std::chrono::seconds kPollExpiry{60};
inline constexpr std::chrono::seconds kPollHousekeeping{20};
// A feed send may dial twice and wait behind another dial of the same peer.
inline constexpr std::chrono::seconds kFeedSendDeadline{45};

struct RouteTimes {
  std::chrono::milliseconds ping = kStreamPing;
  std::chrono::milliseconds pollWait = kPollWait;
};

// Registers every route; owns the poll sessions and their housekeeping task.
class NearbyRoutes {
 public:
  NearbyRoutes(Nearby& nearby, http::Router& router, Clock& clock, RouteTimes times = {});
  ~NearbyRoutes();
  NearbyRoutes(const NearbyRoutes&) = delete;
  NearbyRoutes& operator=(const NearbyRoutes&) = delete;
  // Removes poll sessions not polled for 60 s.
  void expireSessions();
  size_t sessionCount();

 private:
  struct PollSub {
    std::shared_ptr<EventChannel> ch;
    Clock::Time last;
  };
  void events(http::Request& r, http::ResponseWriter& w);
  void poll(http::Request& r, http::ResponseWriter& w);

  Nearby& nearby_;
  Clock& clock_;
  const RouteTimes times_;
  Mutex mu_;
  std::map<std::string, PollSub> sessions_ GUARDED_BY(mu_);
  TaskGroup tasks_;
};

}  // namespace velmora::nearby
