/*
 * Brings up the launcher process. runLauncher() settles the folders, log and settings, then either
 * runs a maintenance form, passes its request to a launcher already running, or becomes the
 * primary. Primary::run() builds the tray, the supervision and the update script in that order,
 * starts the status service and the hand-off listener, and then stays in the tray's run().
 * Meanwhile startTask() waits for the tray, finishes the install steps, opens the gate for browser
 * starts and carries out the first request. The primary leaves through _Exit, so its destructors
 * do not run.
 */
#include "launcher/start.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/one_shot.h"
#include "base/path.h"
#include "base/settings.h"
#include "base/shared_probe.h"
#include "launcher/apps/apps_service.h"
#include "launcher/brand/brand.h"
#include "launcher/browser/supervision.h"
#include "launcher/bt/bt_backend.h"
#include "launcher/bt/bt_shared.h"
#include "launcher/common/platform_context.h"
#include "launcher/common/texts.h"
#include "launcher/config/config.h"
#include "launcher/handle.h"
#include "launcher/handoff.h"
#include "launcher/log_file.h"
#include "launcher/media/media_service.h"
#include "launcher/migrate.h"
#include "launcher/nearby/extension.h"
#include "launcher/radar/radar_room.h"
#include "launcher/services/status_service.h"
#include "launcher/step.h"
#include "launcher/tray/tray.h"
#include "launcher/update/update_route.h"
#include "launcher/update/update_script.h"
#include "launcher/vpn/tunnel_ip.h"
#include "launcher/vpn/vpn_setting.h"
#include "platform/dialogs.h"
#include "platform/instance_lock.h"
#include "platform/job.h"
#include "platform/link_scheme.h"
#include "platform/process.h"
#include "platform/process_limits.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "platform/wifi.h"
#include "platform/window_list.h"

namespace velmora::launcher {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the configuration sync needs from the other rooms: whether a profile's browser runs
// (an install in use is never rebranded) and the branding itself.
config::SyncContext syncContext(const Folders& folders, const Settings& settings,
                                std::function<bool(std::string_view)> anyLibreWolf) {
  // The changes field is left alone here; primarySyncContext() fills it in, while the maintenance
  // form goes without.
  return config::SyncContext{folders, std::move(anyLibreWolf),
                             [](const fs::path& browserDir) { return brand::Applied(browserDir); },
                             [installDir = folders.installDir, settings](const fs::path& browserDir) {
                               // The install folder and settings are captured by value, so the
                               // callback does not depend on the references passed to
                               // syncContext().
                               return brand::Apply(browserDir, installDir / "branding", settings);
                             }};
}

// The sync maintenance form runs without the supervision: a process table of its own tells
// which browsers run.
int syncMaintenance(const Folders& folders, const Settings& settings) {
  // The process table and the inventory must stay in scope until runSyncMaintenance() returns,
  // because the context's running check reaches the inventory by reference.
  auto processes = platform::makeProcesses();
  proc::Inventory inventory(*processes, folders, [](const fs::path& dir) { return brand::Applied(dir); });
  return config::runSyncMaintenance(syncContext(
      folders, settings, [&](std::string_view profile) { return inventory.anyLibreWolf(profile); }));
}

// The primary's operating-system services, made once; the rooms get them as a context.
struct PlatformServices {
  PlatformServices(const Settings& settings, const fs::path& dataDir)
      : bluetooth(bt::newBtBackend(settings, dataDir)) {}

  PlatformContext context() {
    // The context refers to the objects owned by the pointers below, so this struct has to outlive
    // it.
    return {*processes, *jobs, *windows, *shell, *dialogs, *trayHost, systemClock(), bluetooth};
  }

  std::unique_ptr<platform::TrayHost> trayHost = platform::makeTrayHost();
  std::unique_ptr<platform::Dialogs> dialogs = platform::makeDialogs();
  std::unique_ptr<platform::Shell> shell = platform::makeShell();
  std::unique_ptr<platform::Processes> processes = platform::makeProcesses();
  std::unique_ptr<platform::Jobs> jobs = platform::makeJobs();
  std::unique_ptr<platform::WindowList> windows = platform::makeWindowList();
  bt::BtShared bluetooth;
};

// Everything the primary launcher owns, in the order it is built; destroyed in reverse.
class Primary {
 public:
  Primary(Folders folders, Settings settings, Request first)
      : folders_(std::move(folders)),
        settings_(std::move(settings)),
        first_(std::move(first)),
        vpnChoice_(folders_),
        services_(settings_, folders_.dataDir),
        platform_(services_.context()) {}

  int run() {
    logf("launcher start: {} {} (folder {}), VPN setting: {}", first_.mode, first_.arg,
         pathToUtf8(folders_.installDir), vpnChoice_.wanted());
    // The tray comes first because the supervision and the update script both take it. Its status
    // callback can therefore be asked before supervision_ is set, and the null check then answers
    // that the tunnel is not up.
    tray_ =
        std::make_unique<tray::Tray>(platform_.trayHost, platform_.dialogs, platform_.clock,
                                     tray::loadIcons(platform_.trayHost, folders_.installDir / "ikoonid"),
                                     [this] { return supervision_ && supervision_->tunnel().status().up; });
    supervision_ = std::make_unique<browser::Supervision>(supervisionConfig(), platform_, *tray_, vpnChoice_);
    // scriptOptions() takes plain pointers to the tray, the gate and the busy flag, so both the
    // tray and the supervision must exist by now.
    script_ = std::make_unique<update::UpdateScript>(scriptOptions());
    // menu() copies this callback into its item, so it has to be set before the tray runs; set
    // later, the item would hold an empty function.
    actions_.checkUpdatesNow = [this] { script_->checkUpdatesNow(); };
    supervision_->logJobState();
    (void)step("job object", 5s, [this] { return supervision_->initJob(); });
    // Its callbacks reach into supervision_ without a null check, so it may start only once that
    // is set.
    startStatusService();
    (void)step("stale cleanup", 10s, [this] { return supervision_->killStale(); });
    // Set before the listener and the start task exist, since both lead to handleRequest(), which
    // uses actions_ without a lock.
    actions_.openProfile = [this](std::string_view profile, const std::string& address) {
      supervision_->profiles().openProfile(profile, address);
    };
    handoff_ = std::make_unique<HandoffListener>(folders_.dataDir, trayReady_,
                                                 [this](const Request& r) { handleRequest(r); });
    (void)handoff_->start();
    // Started before the tray runs, but it does nothing until trayReady_ is raised, so the order
    // of these two calls does not matter to it.
    startTask_ = std::jthread([this](std::stop_token stop) { startTask(stop); });

    // Blocks this thread until the tray ends. The last callback raises trayReady_, which releases
    // startTask().
    tray_->run(
        menu(),
        [this] {
          handleRequest({std::string(kSecure), ""});
        },
        [this] { trayReady_.raise(); });

    // The hand-off listener is not stopped here: that would wait for requests still being
    // carried out (a question box open, a browser start) and hold up the exit.
    supervision_->tunnel().stopWireproxy();
    // Saved by hand, like the tunnel stop above, because the process ends without running the
    // destructors that might otherwise do it.
    if (radar_) radar_->finalSave();
    logLine("launcher exited");
    return 0;
  }

 private:
  void startTask(std::stop_token stop) {
    // A stop before the tray is ready ends the task here, with the gate still closed and the first
    // request not carried out.
    if (!trayReady_.wait(stop)) return;
    logLine("step tray: ready");
    prepare();
    // Browser starts wait for this: no browser runs from an install the steps replace.
    supervision_->gate().open();
    // The first request comes after the gate opens, so a browser it starts uses the updated
    // install. The watchers start only once this call has returned.
    handleRequest(first_);
    supervision_->startWatchers();
  }

  // The loopback services for the browser's pages; a port already taken is logged there and
  // the launcher runs on without them.
  void startStatusService() {
    services::StatusOptions o;
    o.folders = folders_;
    o.settings = settings_;
    o.wifi = platform::makeWifi(platform_.processes);
    o.clock = &platform_.clock;
    o.sources.tunnel = [this] {
      vpn::TunnelStatus t = supervision_->tunnel().status();
      // Filled by position, so these four values must follow the field order of
      // services::TunnelStatus.
      return services::TunnelStatus{t.since, t.up, t.checkedAt, t.wanted};
    };
    // The callback holds the probe by shared_ptr, which keeps it alive after this function
    // returns. The address is copied in for the same reason.
    auto socksProbe = std::make_shared<SharedProbe>(
        [addr = settings_.socksAddr] { return vpn::portOpen(addr); }, systemClock());
    o.sources.socksOpen = [socksProbe] { return socksProbe->answer(); };
    o.sources.vpnWanted = [this] { return vpnChoice_.wanted(); };
    o.sources.vpnSwitch = [this](bool on) { return supervision_->profiles().vpnSwitch(on); };
    o.extensions = apps::appsExtensions(platform::userFolders().home / "Documents" / "Book Library");
    // A portable folder gets no updater route. The busy flag passed here is the one
    // scriptOptions() gives to the update script, so both ways of updating look at the same flag.
    if (!folders_.portableMode) {
      o.extensions.push_back(update::updaterExtension(
          {&platform_.processes, [this](std::string_view p) { return supervision_->anyLibreWolf(p); },
           &supervision_->profiles().updateBusy()}));
    }
    for (auto& ext : nearby::nearbyExtensions(platform_.bluetooth)) o.extensions.push_back(std::move(ext));
    // Kept as a member besides being handed to the service, so that run() can still reach it for
    // the final save.
    radar_ = std::make_shared<radar::RadarRoom>(platform_.bluetooth);
    o.extensions.push_back(radar_->extension());
    o.extensions.push_back(media::mediaExtension(platform_.shell));
    if (auto s = services::serveStatus(std::move(o))) status_ = std::move(*s);
  }

  browser::SupervisionConfig supervisionConfig() {
    // The hooks capture this and look up script_ only when called, which is why they can be set up
    // here although the script is built after the supervision.
    browser::SupervisionConfig c;
    c.folders = folders_;
    c.applied = [](const fs::path& browserDir) { return brand::Applied(browserDir); };
    c.tunnel.socksAddr = settings_.socksAddr;
    c.tunnel.ipEchoURLs = settings_.ipEchoURLs;
    c.tunnel.caFile = settings_.caFile;
    c.hooks.step = stepFn();
    // The policy sync and the full sync both get configChanges_, and the configChanged hook asks
    // the same object, so a change made by either one shows there.
    c.hooks.syncSecurePolicies = [this] { return config::syncPolicies(folders_, kSecure, configChanges_); };
    c.hooks.syncConfig = [this] { config::syncConfig(primarySyncContext()); };
    c.hooks.configChanged = [this] { return configChanges_.changed(); };
    // The script exists before any hook can run: hooks run from requests, after the tray.
    c.hooks.runUpdater = [this](std::chrono::seconds wait, const std::vector<std::string>& switches) {
      script_->runUpdater(wait, switches);
    };
    c.hooks.showPendingNotice = [this] { script_->showPendingNotice(); };
    return c;
  }

  static proc::StepFn stepFn() {
    return [](std::string_view name, std::chrono::seconds timeout, const std::function<Status()>& action) {
      return step(std::string(name), timeout, action);
    };
  }

  update::ScriptOptions scriptOptions() {
    // Starts from the platform's own options and replaces only the parts that belong to this
    // launcher.
    update::ScriptOptions o = update::platformScriptOptions();
    o.folders = folders_;
    o.processes = &platform_.processes;
    o.ui = tray_.get();
    o.gate = &supervision_->gate();
    // True when either profile's browser runs, as both are checked.
    o.anyBrowser = [this] {
      return supervision_->anyLibreWolf(kSecure) || supervision_->anyLibreWolf(kCompat);
    };
    o.syncConfig = [this] { config::syncConfig(primarySyncContext()); };
    o.busy = &supervision_->profiles().updateBusy();
    return o;
  }

  config::SyncContext primarySyncContext() {
    // Unlike the maintenance form, the primary asks its supervision which browsers run instead of
    // building a process table of its own.
    config::SyncContext ctx = syncContext(folders_, settings_, [this](std::string_view profile) {
      return supervision_->anyLibreWolf(profile);
    });
    ctx.changes = &configChanges_;
    return ctx;
  }

  // The start steps that need the tray.
  void prepare() {
    (void)step("register protocol", 5s, [this] {
      auto schemes = platform::makeLinkSchemes();
      return config::registerProtocol(folders_, *schemes, platform::executablePath());
    });
    // No browser starts while the pending update and the sync replace install files.
    auto work = supervision_->gate().installWork();
    // The install work is held until prepare() returns, so it covers this update and the sync
    // below. The update goes first, so that the sync works on the files it leaves behind.
    script_->applyPendingAtStart(stepFn());
    (void)step("sync config", 15s, [this]() -> Status {
      config::syncConfig(primarySyncContext());
      return {};
    });
  }

  // Requests from the tray, the menu, the listener and the start task meet here, on more than one
  // thread. actions_ must therefore not change once they can arrive.
  void handleRequest(const Request& r) { handle(actions_, *tray_, r); }

  std::vector<tray::MenuItem> menu() {
    return {
        {1, "Open Secure Browser",
         [this] {
           handleRequest({std::string(kSecure), ""});
         }},
        {2, "Open Compatible Browser (no VPN)",
         [this] {
           handleRequest({std::string(kCompat), ""});
         }},
        {0, "", {}, true},
        {3, "Check for Updates Now", actions_.checkUpdatesNow},
        {4, "Open Log Folder",
         [this] {
           // A folder that does not open is only logged; the menu shows the user nothing.
           if (auto r = platform_.shell.openFolder(pathToUtf8(folders_.dataDir)); !r)
             logf("open log folder: {}", r.error().message());
         }},
        {0, "", {}, true},
        {5, "Exit (closes the VPN)", [this] { supervision_->profiles().quitAll(); }},
    };
  }

  const Folders folders_;
  const Settings settings_;
  const Request first_;
  vpn::VpnChoice vpnChoice_;
  // Built from settings_ and folders_ above, and used to make platform_ below. Members are
  // initialized in declaration order, so moving one of these lines would use an object before it
  // exists.
  PlatformServices services_;
  const PlatformContext platform_;
  RequestActions actions_;
  config::ConfigChanges configChanges_;  // for this run's browser exit rules
  // Raised once by the tray; startTask() waits for it, and the hand-off listener gets it too.
  OneShot trayReady_;
  std::unique_ptr<tray::Tray> tray_;
  std::unique_ptr<browser::Supervision> supervision_;
  std::unique_ptr<update::UpdateScript> script_;  // after what it uses: the gate, the processes
  // Null until startStatusService() makes it.
  std::shared_ptr<radar::RadarRoom> radar_;
  std::unique_ptr<services::StatusService> status_;
  std::unique_ptr<HandoffListener> handoff_;
  // Declared last, so that a teardown would stop and join this thread before the members it works
  // with go.
  std::jthread startTask_;
};

// A second launch of the same mode passes its request on and ends.
int handOff(const Folders& folders, const Request& request) {
  // A primary takes its lock well before its listener starts, so early attempts can fail although
  // nothing is wrong. Ten tries with 300 ms after each give it at least 3 seconds before the
  // message box appears.
  for (int attempt = 0; attempt < 10; attempt++) {
    if (sendToPrimary(folders.dataDir, request)) return 0;
    std::this_thread::sleep_for(300ms);
  }
  auto dialogs = platform::makeDialogs();
  dialogs->messageBox(
      "The Velmora launcher is already running but not responding. Please try again in a moment.",
      kErrorTitle, platform::kMbIconError | platform::kMbSetForegroundTopmost);
  return 0;
}

}  // namespace

bool detectPortable(const fs::path& folder) {
  std::error_code ec;
  for (const char* flag : {"portable.flag", "Velmora-Portable.ini"}) {
    // Either marker is enough, whatever it contains. The error code keeps exists() from throwing,
    // and a folder that cannot be read counts as not having the marker.
    if (fs::exists(folder / flag, ec)) return true;
  }
  return false;
}

Folders resolveFolders(const fs::path& exePath, const fs::path& localAppData) {
  Folders f;
  f.installDir = platform::longPath(exePath.parent_path());
  f.portableMode = detectPortable(f.installDir);
  // For example, an executable in D:\Tools with a marker beside it keeps its data in
  // D:\Tools\Data; without one, the data goes to Velmora under the local application data folder.
  f.dataDir = f.portableMode ? platform::longPath(f.installDir / "Data")
                             : platform::longPath(localAppData / "Velmora");
  return f;
}

int runLauncher(const std::vector<std::string>& argv) {
  // A closed stderr or a browser page gone mid-reply must not end the launcher.
  platform::ignoreBrokenPipes();
  platform::raiseOpenFileLimit();
  platform::UserFolders user = platform::userFolders();
  Folders folders = resolveFolders(platform::executablePath(), user.localAppData);
  bool migrated = false;
  // A portable launcher leaves legacy folders where they are. The move comes before anything is
  // created in the data folder, and since the log is not open yet, its result is remembered and
  // logged further down.
  if (!folders.portableMode) {
    migrated = migrateLegacy({platform::longPath(user.localAppData / "Tassiro"), folders.dataDir,
                              platform::longPath(user.localAppData / "Programs" / "Tassiro"),
                              folders.installDir, user.home});
  }
  std::error_code ec;
  fs::create_directories(folders.dataDir, ec);
  // When the log cannot be opened the launcher carries on without setting one.
  if (std::FILE* log = openLog(folders.dataDir / "launcher.log")) setLogFile(log);
  if (migrated) logf("migrate: legacy Tassiro folders moved to {}", pathToUtf8(folders.dataDir));
  Settings settings = loadSettings(folders.installDir / "settings.json");

  // The maintenance forms return before the instance lock is taken, so they can run while a
  // primary launcher is up.
  switch (maintenanceForm(argv)) {
    case Maintenance::kBrand:
      return brand::brandForm(argv[2], folders.installDir, settings);
    case Maintenance::kSync:
      return syncMaintenance(folders, settings);
    case Maintenance::kNone:
      break;
  }

  // Drops the program name: {"launcher.exe", "a", "b"} becomes {"a", "b"}. An empty argv has
  // nothing to skip, and stepping past its end would be undefined.
  Request request = parseArgs(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()));
  // Portable and installed launchers use different names, so one of each can run side by side. The
  // "Local\" prefix limits the name to the current Windows session. The lock stays in scope for as
  // long as the primary runs.
  auto lock = platform::acquireInstanceLock(folders.portableMode ? "Local\\VelmoraKaivitajaPortable"
                                                                 : "Local\\VelmoraKaivitaja");
  if (!lock && lock.error().kind() == ErrorKind::kExists) return handOff(folders, request);
  if (!lock && lock.error().kind() == ErrorKind::kAccessDenied) {
    // Running on could make a second primary beside the one a stranger's lock hides.
    logf("single instance: {}", lock.error().message());
    platform::makeDialogs()->messageBox(
        "The Velmora launcher cannot check whether it is already running: " + lock.error().message(),
        kErrorTitle, platform::kMbIconError | platform::kMbSetForegroundTopmost);
    return 1;
  }
  // Any other lock error is only logged, and the launcher goes on as primary without the lock.
  if (!lock) logf("single instance: {}", lock.error().message());

  Primary primary(std::move(folders), std::move(settings), std::move(request));
  int code = primary.run();
  // Tasks still blocked (a message box, a browser wait) end with the process, as the
  // primary is never torn down.
  std::fflush(nullptr);
  // _Exit need not flush open streams, so the fflush before it keeps the last log lines from being
  // lost.
  std::_Exit(code);
}

}  // namespace velmora::launcher
