#pragma once
// Everything that watches and starts browsers and the tunnel, built once by the primary
// launcher after its tray object exists from the launcher's platform services: the
// inventory, the kill-on-close group, the tunnel, the profiles and the frame styler. The core calls the start
// steps and entry points below; the status service reads tunnel().status() and calls profiles().vpnSwitch.

#include <memory>
#include <string_view>

#include "launcher/browser/browser_start.h"
#include "launcher/browser/frame_styler.h"
#include "launcher/browser/install_gate.h"
#include "launcher/browser/profiles.h"
#include "launcher/common/platform_context.h"
#include "launcher/proc/child_job.h"
#include "launcher/proc/inventory.h"
#include "launcher/tray/ui.h"
#include "launcher/vpn/tunnel.h"

namespace velmora::browser {

struct SupervisionConfig {
  launcher::Folders folders;
  vpn::TunnelOptions tunnel;
  proc::BrandedFn applied;  // empty: no install counts as rebranded
  ProfileHooks hooks;       // startFrameStyler is filled in here
};

class Supervision {
 public:
  // vpnChoice outlives this object.
  Supervision(SupervisionConfig config, const launcher::PlatformContext& platform, tray::Ui& ui,
              vpn::VpnChoice& vpnChoice);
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
  proc::Inventory& inventory() { return inventory_; }
  InstallGate& gate() { return gate_; }
  vpn::Tunnel& tunnel() { return *tunnel_; }
  Profiles& profiles() { return *profiles_; }

 private:
  const launcher::Folders folders_;
  platform::Processes& processes_;
  proc::Inventory inventory_;
  proc::ChildJob childJob_;
  BrowserStarter starter_;
  InstallGate gate_;
  FrameStyler styler_;
  std::unique_ptr<vpn::Tunnel> tunnel_;
  std::unique_ptr<Profiles> profiles_;  // before the tunnel in destruction: it calls it
};

}  // namespace velmora::browser
