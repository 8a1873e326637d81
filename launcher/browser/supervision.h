#pragma once
// Everything that watches and starts browsers and the tunnel, built once by the primary
// launcher after its tray object exists: the process table, the kill-on-close group, the
// tunnel, the profiles and the frame styler. The core calls the start steps and entry
// points below; the status service reads tunnel().status() and calls profiles().vpnSwitch.

#include <memory>
#include <string_view>

#include "base/clock.h"
#include "launcher/browser/browser_start.h"
#include "launcher/browser/child_job.h"
#include "launcher/browser/frame_styler.h"
#include "launcher/browser/install_gate.h"
#include "launcher/browser/inventory.h"
#include "launcher/browser/profiles.h"
#include "launcher/tray/ui.h"
#include "launcher/vpn/tunnel.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/window_list.h"

namespace velmora::browser {

struct SupervisionConfig {
  launcher::Folders folders;
  vpn::TunnelOptions tunnel;
  BrandedFn applied;   // empty: no install counts as rebranded
  ProfileHooks hooks;  // startFrameStyler is filled in here
};

class Supervision {
 public:
  Supervision(SupervisionConfig config, tray::Ui& ui, Clock& clock = systemClock());
  ~Supervision();
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;

  // Start steps "job object" and "stale cleanup", and the job line before them.
  void logJobState();
  Status initJob();
  Status killStale();
  // Once the first request is carried out: the tunnel watchdog and the lifeguard.
  void startWatchers();

  bool anyLibreWolf(std::string_view profile) { return inventory_.anyLibreWolf(profile); }
  Inventory& inventory() { return inventory_; }
  InstallGate& gate() { return gate_; }
  vpn::Tunnel& tunnel() { return *tunnel_; }
  Profiles& profiles() { return *profiles_; }

 private:
  const launcher::Folders folders_;
  std::unique_ptr<platform::Processes> processes_;
  std::unique_ptr<platform::Jobs> jobs_;
  std::unique_ptr<platform::WindowList> windows_;
  Inventory inventory_;
  ChildJob childJob_;
  BrowserStarter starter_;
  InstallGate gate_;
  FrameStyler styler_;
  std::unique_ptr<vpn::Tunnel> tunnel_;
  std::unique_ptr<Profiles> profiles_;  // before the tunnel in destruction: it calls it
};

}  // namespace velmora::browser
