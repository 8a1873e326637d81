/*
 * Joins the radar to the launcher's services and owns what it runs on. The start step picks the
 * clock first, since the registry, scanner and tasks use it, then hooks the registry to the
 * classic sink, the routes and the LE watcher. Teardown stops the tasks, then drops the watcher,
 * and saves last, once nothing the room runs can still feed the registry.
 */
#include "launcher/radar/radar_room.h"

#include "base/log.h"
#include "base/path.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/radar/classic_loop.h"
#include "launcher/radar/routes.h"
#include "platform/sim/sim_air_clock.h"
#include "platform/sim/sim_le.h"

namespace velmora::radar {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSimPrefix = "sim:";

// The simulated air's folder, or empty when the setting names no simulated radio.
fs::path simAir(const Settings& settings) {
  const std::string& mode = settings.bluetooth;
  // A bare "sim:" names no folder and counts as no simulated radio, so newLeScanner returns null
  // for it.
  if (!mode.starts_with(kSimPrefix) || mode.size() == kSimPrefix.size()) return {};
  return utf8Path(mode.substr(kSimPrefix.size()));
}

}  // namespace

std::unique_ptr<platform::LeScanner> newLeScanner(const Settings& settings, const fs::path& dataDir,
                                                  Clock& clock) {
  if (settings.bluetooth == "auto") return platform::makeSystemLeScanner();
  if (fs::path air = simAir(settings); !air.empty()) {
    std::string self = settings.btSimAddress.empty() ? bt::simAddressFor(dataDir) : settings.btSimAddress;
    return std::make_unique<platform::SimLe>(air, self, clock);
  }
  return nullptr;
}

RadarRoom::RadarRoom(bt::BtShared& bt) : bt_(bt) {}

RadarRoom::~RadarRoom() {
  tasks_.stopAndJoin();
  watcher_.reset();
  finalSave();
}

// The callback holds a shared pointer to the room, so the room must already be owned by one.
services::StatusExtension RadarRoom::extension() {
  return services::StatusExtension{
      services::StartStep::kRadar, "radar",
      [self = shared_from_this()](services::ServiceHub& hub) { return self->start(hub); }};
}

void RadarRoom::finalSave() {
  if (!radar_) return;
  if (auto saved = radar_->Save(); !saved) logf("radar: save: {}", saved.error().message());
}

Status RadarRoom::start(services::ServiceHub& hub) {
  const services::StatusOptions& o = hub.options();
  if (fs::path air = simAir(o.settings); !air.empty()) {
    ownClock_ = std::make_unique<platform::SimAirClock>(air);
    clock_ = ownClock_.get();
  } else {
    clock_ = o.clock;
  }
  radar_ =
      std::make_shared<Radar>(o.folders.dataDir / "radar.json", *clock_, [&bt = bt_] { return bt.linked(); });
  // Holds a weak pointer, so an inquiry result that comes after the registry is gone is dropped.
  bt_.classicSink.publish(
      [weak = std::weak_ptr<Radar>(radar_)](const std::vector<platform::BtDevice>& found) {
        if (auto r = weak.lock()) r->FeedClassic(found);
      });
  registerRadar(hub.router(), RadarRoutes{*radar_, [&bt = bt_] { return bt.lastInquiryMs.load(); },
                                          [this] { tasks_.spawn([this] { (void)radar_->Save(); }); }});
  // Without a scanner the watcher stays null; the classic loop and the saver still run.
  if (auto scanner = newLeScanner(o.settings, o.folders.dataDir, *clock_)) {
    watcher_ = std::make_unique<LeWatcher>(*radar_, std::move(scanner), *clock_);
    watcher_->start();
  }
  tasks_.spawn([this](std::stop_token stop) { classicLoop(bt_, *clock_, kClassicGap, stop); });
  // Sleeps first, and ends when sleepFor returns false. The result can be ignored since a failed
  // save stays due.
  tasks_.spawn([this](std::stop_token stop) {
    while (clock_->sleepFor(kSaveEvery, stop)) (void)radar_->Save();
  });
  hub.own(shared_from_this());
  return {};
}

}  // namespace velmora::radar
