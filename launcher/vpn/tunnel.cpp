#include "launcher/vpn/tunnel.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "launcher/vpn/endpoint.h"
#include "launcher/vpn/tunnel_ip.h"

namespace velmora::vpn {
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr std::string_view kConfFile = "wireproxy.conf";
constexpr int kReadyRounds = 40;
constexpr milliseconds kReadyPoll{250};
constexpr seconds kWatchdogPeriod{3};
constexpr seconds kReverifyAfter{20};
constexpr milliseconds kSwitchSettle{250};
constexpr seconds kSwitchSettleMost{2};

int64_t unixSeconds(Clock::WallTime t) {
  return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
}

std::string portOf(const std::string& address) {
  auto hp = splitHostPort(address);
  return hp ? hp->second : address;
}

}  // namespace

// The child this launcher started last. The exit task raises done once it has ended.
struct Tunnel::Wireproxy {
  std::shared_ptr<platform::Child> child;
  std::stop_source done;
  std::jthread exitTask;
};

seconds reconnectPause(int failures) { return seconds(2 * std::min(failures, 10)); }

Tunnel::Tunnel(TunnelOptions options, proc::Inventory& inventory, proc::ChildJob& job, tray::Ui& ui,
               Clock& clock, proc::StepFn step)
    : options_(std::move(options)),
      inventory_(inventory),
      job_(job),
      ui_(ui),
      clock_(clock),
      step_(std::move(step)) {}

Tunnel::~Tunnel() {
  tasks_.stopAndJoin();
  stopWireproxy();
}

fs::path Tunnel::confPath() const { return options_.installDir / kConfFile; }

bool Tunnel::confExists() const {
  std::error_code ec;
  return fs::exists(confPath(), ec);
}

std::string Tunnel::exitIP() const {
  auto text = readFile(confPath(), 1 << 20);
  return text ? endpointHost(*text) : "";
}

TunnelStatus Tunnel::status() const {
  return {tunnelSince_.load(), tunnelUp_.load(), tunnelCheckedAt_.load(), tunnelWanted_.load()};
}

bool Tunnel::ownAlive() const { return wireproxy_ && !wireproxy_->done.stop_requested(); }

void Tunnel::setVPN(bool up, const std::string& reason) {
  tunnelUp_ = up;
  if (up) tunnelCheckedAt_ = unixSeconds(clock_.wallNow());
  if (up) {
    ui_.setTip("Velmora – VPN connected");
  } else {
    ui_.setTip(reason.empty() ? "Velmora – VPN off" : "Velmora – " + reason);
  }
}

Status Tunnel::startWireproxyLocked() {
  fs::path conf = confPath();
  if (!confExists()) return fail("VPN configuration file not found:\n" + pathToUtf8(conf));
  // Whoever answers on the port now is not our child; ours could not bind and the browser
  // would send its traffic to that other program.
  if (portOpen(options_.socksAddr)) {
    return fail(fmt::format("socks port {} is held by another program", options_.socksAddr),
                ErrorKind::kBusy);
  }
  platform::SpawnOptions spawn;
  spawn.program = options_.installDir / proc::kWireproxyExe;
  spawn.args = {"-c", pathToUtf8(conf)};
  spawn.killWithParent = true;
  spawn.hiddenWindow = true;
  spawn.discardOutput = true;
  auto started = inventory_.processes().spawn(spawn);
  if (!started) return failWrap("wireproxy failed to start", started.error());

  auto wp = std::make_unique<Wireproxy>();
  wp->child = std::move(*started);
  int pid = wp->child->pid();
  job_.addToJob(pid);
  logf("wireproxy PID {} in a job: {}", pid, job_.jobState(pid));
  tunnelSince_ = unixSeconds(clock_.wallNow());
  wp->exitTask = std::jthread([this, child = wp->child, done = wp->done]() mutable {
    child->wait();
    tunnelSince_ = 0;
    done.request_stop();
  });
  std::stop_token exited = wp->done.get_token();
  wireproxy_ = std::move(wp);

  for (int round = 0; round < kReadyRounds; ++round) {
    if (portOpen(options_.socksAddr) && !exited.stop_requested()) return {};
    clock_.sleepFor(kReadyPoll, exited);
    if (exited.stop_requested()) return fail("wireproxy exited immediately");
  }
  return fail("port " + portOf(options_.socksAddr) + " is not responding");
}

void Tunnel::stopWireproxyLocked() {
  if (!wireproxy_) return;
  bool running = !wireproxy_->done.stop_requested();
  if (running) (void)wireproxy_->child->kill();
  wireproxy_->exitTask.join();
  if (running) logf("wireproxy stopped");
  wireproxy_.reset();
}

void Tunnel::stopWireproxy() {
  MutexLock lock(tunnelMu_);
  stopWireproxyLocked();
}

Status Tunnel::ensureTunnelLocked() {
  bool answers = portOpen(options_.socksAddr);
  if (answers && !ownAlive()) {
    logf("socks port held by a foreign wireproxy - replacing it");
    proc::killStale(inventory_, options_.installDir);
    for (int i = 0; i < 20 && portOpen(options_.socksAddr); ++i) clock_.sleepFor(milliseconds(100));
    answers = portOpen(options_.socksAddr);
  }
  if (!(answers && ownAlive())) {
    stopWireproxyLocked();
    if (Status s = startWireproxyLocked(); !s) {
      stopWireproxyLocked();
      bool foreign = s.error().kind() == ErrorKind::kBusy;
      setVPN(false, foreign ? "VPN port in use by another program" : "VPN is not working");
      if (foreign) logf("{}", s.error().message());
      // The kind tells vpnUp to keep naming the port holder in the tip.
      return fail(
          Error(fmt::format("The VPN tunnel could not be started ({}).\n\nThe secure browser will not "
                            "open. Check your internet connection and try again.",
                            s.error().message()),
                foreign ? ErrorKind::kBusy : ErrorKind::kOther));
    }
  }
  Result<std::string> ip = fail("no response received");
  for (int attempt = 0; attempt < 2; ++attempt) {
    ip = tunnelIP(options_.socksAddr, options_.ipEchoURLs, options_.caFile);
    if (ip) break;
    clock_.sleepFor(seconds(1));
  }
  if (!ip) {
    stopWireproxyLocked();
    setVPN(false, "VPN not responding");
    return fail(
        "The VPN tunnel is not responding – a test request through the tunnel failed.\n\nThe secure browser "
        "will "
        "not open. Check your internet connection and try again.");
  }
  std::string expected = exitIP();
  if (!expected.empty() && *ip == expected) {
    setVPN(true, "");
    return {};
  }
  stopWireproxyLocked();
  setVPN(false, "VPN on wrong server");
  return fail(
      fmt::format("The VPN tunnel is not using the correct server (exit IP {}, expected {}).\n\nThe secure "
                  "browser will not open.",
                  *ip, expected));
}

Status Tunnel::ensureTunnel() {
  MutexLock lock(tunnelMu_);
  return ensureTunnelLocked();
}

void Tunnel::vpnUp() {
  MutexLock lock(tunnelMu_);
  if (!tunnelWanted_) return;
  auto action = [this]() REQUIRES(tunnelMu_) { return ensureTunnelLocked(); };
  Status s = step_ ? step_("vpn tunnel", seconds(20), action) : action();
  if (!s) {
    stopWireproxyLocked();
    bool foreign = s.error().kind() == ErrorKind::kBusy;
    setVPN(false, foreign ? "VPN port in use by another program - direct connection"
                          : "VPN unavailable - direct connection");
  }
}

void Tunnel::vpnDown() {
  MutexLock lock(tunnelMu_);
  stopWireproxyLocked();
  proc::killStale(inventory_, options_.installDir);
  setVPN(false, "");
}

void Tunnel::stopTunnel() {
  MutexLock lock(tunnelMu_);
  stopWireproxyLocked();
  setVPN(false, "");
}

void Tunnel::applyInBackground() {
  {
    MutexLock lock(switchMu_);
    ++switchRequests_;
    if (switchStarted_) {
      switchWake_.notify_one();
      return;
    }
    switchStarted_ = true;
  }
  tasks_.spawn([this](std::stop_token stop) {
    uint64_t applied = 0;
    for (;;) {
      uint64_t seen = 0;
      {
        MutexLock lock(switchMu_);
        auto pending = [&]() REQUIRES(switchMu_) { return switchRequests_ != applied; };
        if (!switchWake_.wait(lock, stop, pending)) return;
        seen = switchRequests_;
      }
      // Switches that came while the last one was carried out are a burst: let it settle
      // before the tunnel follows, so it is not started and stopped with every switch.
      if (applied != 0 && seen != applied + 1) seen = settleSwitches(seen, stop);
      if (stop.stop_requested()) return;
      applied = seen;
      if (tunnelWanted_) {
        vpnUp();
      } else {
        vpnDown();
      }
    }
  });
}

uint64_t Tunnel::settleSwitches(uint64_t seen, std::stop_token stop) {
  Clock::Time until = clock_.now() + kSwitchSettleMost;
  while (clock_.now() < until && clock_.sleepFor(kSwitchSettle, stop)) {
    MutexLock lock(switchMu_);
    if (switchRequests_ == seen) break;
    seen = switchRequests_;
  }
  return seen;
}

void Tunnel::watchdogPass(WatchdogState& state, std::stop_token stop) {
  if (!tunnelWanted_) return;
  MutexLock lock(tunnelMu_);
  // The Secure browser may have closed, or the VPN been switched off, while this pass
  // waited for the lock; its stop must not be undone.
  if (!tunnelWanted_) return;
  // Only our own live child counts: another program on the port is not our tunnel.
  bool lost = !portOpen(options_.socksAddr) || !ownAlive();
  if (lost) {
    if (tunnelUp_) logf("tunnel lost, reconnecting");
    setVPN(false, "VPN lost – reconnecting…");
    stopWireproxyLocked();
    if (Status s = startWireproxyLocked(); !s) {
      ++state.failures;
      logf("reconnect failed ({}): {}", state.failures, s.error().message());
      stopWireproxyLocked();
      lock.unlock();
      clock_.sleepFor(reconnectPause(state.failures), stop);
      return;
    }
    state.lastCheck.reset();
  }
  Clock::Time now = clock_.now();
  if (!state.lastCheck || now - *state.lastCheck > kReverifyAfter || !tunnelUp_) {
    Result<std::string> ip = tunnelIP(options_.socksAddr, options_.ipEchoURLs, options_.caFile);
    state.lastCheck = clock_.now();
    std::string expected = exitIP();
    if (ip && !ip->empty() && *ip == expected) {
      if (!tunnelUp_) logf("tunnel restored");
      setVPN(true, "");
      state.failures = 0;
    } else if (!ip) {
      setVPN(false, "VPN not responding – retrying…");
    } else {
      logf("wrong exit IP {}", *ip);
      setVPN(false, "VPN on wrong server (" + *ip + ")");
    }
  }
}

void Tunnel::startWatchdog() {
  tasks_.spawn([this](std::stop_token stop) {
    WatchdogState state;
    state.lastCheck = clock_.now();
    while (clock_.sleepFor(kWatchdogPeriod, stop)) watchdogPass(state, stop);
  });
}

}  // namespace velmora::vpn
