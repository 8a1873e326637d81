#pragma once
// The radar as the launcher runs it: the registry on "radar.json", its routes, the LE
// watcher, the classic-inquiry loop, the 60 s saver and the last save on exit, joined to
// the status service at its radar step.

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/settings.h"
#include "base/tasks.h"
#include "launcher/bt/bt_shared.h"
#include "launcher/radar/le_watcher.h"
#include "launcher/radar/radar.h"
#include "launcher/services/status_service.h"
#include "platform/le_scanner.h"

namespace velmora::radar {

inline constexpr std::chrono::seconds kSaveEvery{60};

// The LE scanner for the "bluetooth" setting: the system's for "auto", the simulated air's
// for "sim:<folder>", none for "off" (nor for anything else).
std::unique_ptr<platform::LeScanner> newLeScanner(const Settings& settings,
                                                  const std::filesystem::path& dataDir, Clock& clock);

class RadarRoom : public std::enable_shared_from_this<RadarRoom> {
 public:
  // bt outlives the room.
  explicit RadarRoom(bt::BtShared& bt);
  ~RadarRoom();

  // The status service's radar step.
  services::StatusExtension extension();
  // The orderly exit's last save; nothing before the radar started.
  void finalSave();

  Radar* radar() { return radar_.get(); }

 private:
  Status start(services::ServiceHub& hub);

  bt::BtShared& bt_;
  std::unique_ptr<Clock> ownClock_;
  Clock* clock_ = nullptr;
  std::shared_ptr<Radar> radar_;
  std::unique_ptr<LeWatcher> watcher_;
  TaskGroup tasks_;  // declared last: stopped first
};

}  // namespace velmora::radar
