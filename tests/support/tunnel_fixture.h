/*
 * Gives each test its own install and data folders, a copied fake-wireproxy, a config on a free
 * loopback address and a Tunnel built on first use. A test that wants other echo URLs fills
 * echoURLs_ before its first tunnel() call, because the options are fixed then.
 */
#pragma once
// A temporary install with the stand-in tunnel program, an IP echo behind it, and a
// Tunnel over the real process table, for the tunnel's and the profiles' tests.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "launcher/proc/child_job.h"
#include "launcher/proc/inventory.h"
#include "launcher/vpn/tunnel.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/ip_echo/ip_echo.h"
#include "tests/support/launcher_install.h"
#include "tests/support/log_capture.h"
#include "tests/support/ports.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

class TunnelFixture : public ::testing::Test {
 protected:
  // From a range reserved for documentation, so it belongs to no real host.
  static constexpr const char* kExitIP = "192.0.2.66";

  TunnelFixture() {
    folders_.installDir = dir_.path() / "install";
    folders_.dataDir = dir_.path() / "data";
    std::filesystem::create_directories(folders_.installDir);
    std::filesystem::create_directories(folders_.dataDir);
    std::filesystem::copy_file(binDir() / platform::exeName("fake-wireproxy"),
                               folders_.installDir / proc::kWireproxyExe);
    // Chosen before writeConf puts it in BindAddress; tunnel() passes the same value on, so config
    // and Tunnel agree.
    socksAddr_ = freeLoopbackAddr();
    writeConf("");
  }
  ~TunnelFixture() override {
    // The Tunnel goes first, then killStale runs while the install folder and inventory_ still
    // exist.
    tunnel_.reset();
    proc::killStale(inventory_, folders_.installDir);
  }

  // Replaces the whole file. An empty fakeMode leaves a blank line where the FakeMode setting
  // would be.
  void writeConf(const std::string& fakeMode, const std::string& endpoint = kExitIP) {
    writeText(folders_.installDir, "wireproxy.conf",
              fmt::format("[Interface]\nAddress = 100.64.2.2/32\n[Peer]\nEndpoint = {}:51820\n\n[Socks5]\n"
                          "BindAddress = {}\n{}\n",
                          endpoint, socksAddr_, fakeMode.empty() ? "" : "FakeMode = " + fakeMode));
  }

  // Only the first call uses clock; later ones return the same Tunnel.
  vpn::Tunnel& tunnel(Clock& clock = systemClock()) {
    if (!tunnel_) {
      vpn::TunnelOptions o;
      o.installDir = folders_.installDir;
      o.socksAddr = socksAddr_;
      o.ipEchoURLs = echoURLs_.empty() ? std::vector<std::string>{echo_.url()} : echoURLs_;
      // The last argument runs the action once, straight away, and returns its status, ignoring
      // the text and the seconds it is given.
      tunnel_ = std::make_unique<vpn::Tunnel>(o, inventory_, job_, ui_, clock,
                                              [](std::string_view, std::chrono::seconds,
                                                 const std::function<Status()>& action) { return action(); });
    }
    return *tunnel_;
  }

  std::vector<int> wireproxies() { return inventory_.procsIn(proc::kWireproxyExe, folders_.installDir); }

  // Declaration order matters: inventory_ and job_ are built from members above them, and tunnel_
  // from those. Destruction runs in reverse, so dir_ removes its folder last.
  TempDir dir_;
  launcher::Folders folders_;
  LogCapture log_;
  tray::RecordingUi ui_;
  IpEcho echo_{kExitIP};
  std::vector<std::string> echoURLs_;
  std::string socksAddr_;
  std::unique_ptr<platform::Processes> processes_ = platform::makeProcesses();
  std::unique_ptr<platform::Jobs> jobs_ = platform::makeJobs();
  proc::Inventory inventory_{*processes_, folders_, nullptr};
  proc::ChildJob job_{*jobs_};
  std::unique_ptr<vpn::Tunnel> tunnel_;
};

}  // namespace velmora::testing
