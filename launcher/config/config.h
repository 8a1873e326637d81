#pragma once
// Keeps both browser installs and profiles in step with the templates in installDir/seaded:
// the enterprise policies, the launcher's addition to librewolf.cfg, the pref file that
// turns the autoconfig on and the profile's userChrome.css; brands unbranded installs and
// registers the "velmora-uhilduv" link scheme. Every write is skipped when the target already
// holds the wanted bytes and goes through the atomic writer, so a sync can run at every start
// and a failed write leaves the old file in place.
//
// Thread-safety: the functions take no lock and may run concurrently on different profiles;
// callers keep two syncs of one install apart (start steps, rollback, update check).

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "launcher/common/folders.h"
#include "platform/link_scheme.h"

namespace velmora::config {

inline constexpr std::string_view kAppUrlPlaceholder = "__TASSIRO_APP_URL__";
inline constexpr std::string_view kAdditionMarker = "// TASSIRO-LISA v";  // any version
inline constexpr std::string_view kCurrentAdditionMarker = "// TASSIRO-LISA v18";
inline constexpr std::string_view kLinkScheme = "velmora-uhilduv";

// Templates of a profile, under installDir/seaded.
struct ProfileTemplates {
  std::string_view policies;  // "policies.secure.json" / "policies.compat.json"
  std::string_view addition;  // "lisa.secure.cfg" / "lisa.compat.cfg"
};
ProfileTemplates templatesFor(std::string_view profile);

// Each returns whether it changed the target.

// installDir/seaded/<templateName> with every placeholder replaced by fileURL(installDir) and
// the "Proxy" policy dropped, into browserDir/distribution/policies.json.
Result<bool> syncPolicies(const std::filesystem::path& installDir, std::string_view templateName,
                          const std::filesystem::path& browserDir);
// Whether a sync changed the browser's configuration (a policies.json, librewolf.cfg or pref
// file) since this record was made. The launcher keeps one for its whole run: a browser that
// ends early after such a change is restarted once more. Never cleared; a test makes a new
// one. Thread-safe.
class ConfigChanges {
 public:
  bool changed() const { return changed_.load(); }
  void mark() { changed_.store(true); }

 private:
  std::atomic<bool> changed_{false};
};

// The same for one profile's install; a change is marked in changes. openProfile calls it.
Status syncPolicies(const launcher::Folders& folders, std::string_view profile, ConfigChanges& changes);

// The policy text without the "Proxy" policy. Unchanged bytes when there is none; otherwise
// re-encoded with sorted keys, two-blank indent and a final line feed. Fails when the text
// or its "policies" member is not a JSON object.
Result<std::string> dropProxyPolicy(std::string_view text);

// browserDir/librewolf.cfg with the current addition: appended when it has none, replacing
// everything from an older marker on. Fails when librewolf.cfg or the template is missing.
Result<bool> ensureCfg(const std::filesystem::path& installDir, std::string_view templateName,
                       const std::filesystem::path& browserDir);

// The pref file that turns the autoconfig on; written only beside an existing librewolf.cfg.
inline constexpr std::string_view kAutoconfigPref =
    "// Velmora v49: the install-folder librewolf.cfg may place toolbar buttons (Home button in the tab "
    "strip).\n"
    "pref(\"general.config.sandbox_enabled\", false);\n";
static_assert(kAutoconfigPref.size() == 154);
Result<bool> ensureAutoconfigPref(const std::filesystem::path& browserDir);

// installDir/seaded/userChrome.css copied byte for byte into profileDir/chrome.
Result<bool> ensureUserChrome(const std::filesystem::path& installDir,
                              const std::filesystem::path& profileDir);

// "file://" URL of a folder, Windows or POSIX form: C:\Program Files\Velmora becomes
// file:///C:/Program%20Files/Velmora.
std::string fileURL(const std::filesystem::path& path);

// What the sync needs from the browser and branding rooms. An empty function skips the
// branding step (it runs only when all three are there).
struct SyncContext {
  launcher::Folders folders;
  std::function<bool(std::string_view profile)> anyLibreWolf;
  std::function<bool(const std::filesystem::path& browserDir)> brandApplied;
  std::function<Status(const std::filesystem::path& browserDir)> brandApply;
  ConfigChanges* changes = nullptr;  // marked by a change; null where no one asks
};

// The whole sync for both profiles; every operation logs its own outcome and the others
// still run. Returns whether this run changed a policies.json, librewolf.cfg or pref file
// (and marks ctx.changes when it did).
bool syncConfig(const SyncContext& ctx);

// The "sync" maintenance form: syncConfig, then each profile's policies.json must exist and
// hold no placeholder. Returns the process exit code (0 or 1).
int runSyncMaintenance(const SyncContext& ctx);

// The "register protocol" start step: nothing in portable mode.
Status registerProtocol(const launcher::Folders& folders, platform::LinkSchemes& schemes,
                        const std::filesystem::path& executable);

}  // namespace velmora::config
