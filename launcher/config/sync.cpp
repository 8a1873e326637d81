#include <array>
#include <functional>

#include "base/file.h"
#include "base/log.h"
#include "launcher/config/config.h"

namespace velmora::config {
namespace fs = std::filesystem;
namespace {

void brandInstalls(const SyncContext& ctx) {
  if (!ctx.anyLibreWolf || !ctx.brandApplied || !ctx.brandApply) return;
  for (std::string_view profile : launcher::kProfiles) {
    fs::path browserDir = ctx.folders.browserDir(profile);
    // An install whose browser runs is not touched.
    if (ctx.brandApplied(browserDir) || ctx.anyLibreWolf(profile)) continue;
    if (auto applied = ctx.brandApply(browserDir); !applied) {
      logf("branding {}: {}", profile, applied.error().message());
    } else {
      logf("branding applied: {}", profile);
    }
  }
}

// One sync operation of a profile, with the words of its log lines.
struct Operation {
  std::string_view name;         // "<name> <profile>: <error>"
  std::string_view changedWord;  // "<name> <profile> <changedWord>"
  bool marksChange;              // userChrome.css alone does not count
  std::function<Result<bool>()> run;
};

bool syncProfile(const launcher::Folders& folders, std::string_view profile, ConfigChanges* changes) {
  ProfileTemplates templates = templatesFor(profile);
  fs::path browserDir = folders.browserDir(profile);
  const std::array<Operation, 4> operations = {{
      {"policies", "updated", true,
       [&] { return syncPolicies(folders.installDir, templates.policies, browserDir); }},
      {"cfg", "updated", true, [&] { return ensureCfg(folders.installDir, templates.addition, browserDir); }},
      {"autoconfig pref", "written", true, [&] { return ensureAutoconfigPref(browserDir); }},
      {"chrome css", "updated", false,
       [&] { return ensureUserChrome(folders.installDir, folders.profileDir(profile)); }},
  }};
  bool changed = false;
  for (const Operation& op : operations) {
    auto result = op.run();
    if (!result) {
      logf("{} {}: {}", op.name, profile, result.error().message());
    } else if (*result) {
      logf("{} {} {}", op.name, profile, op.changedWord);
      if (!op.marksChange) continue;
      // Marked at once: a browser exit judged while the other files sync already counts it.
      if (changes) changes->mark();
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool syncConfig(const SyncContext& ctx) {
  brandInstalls(ctx);
  bool changed = false;
  for (std::string_view profile : launcher::kProfiles)
    changed |= syncProfile(ctx.folders, profile, ctx.changes);
  return changed;
}

int runSyncMaintenance(const SyncContext& ctx) {
  syncConfig(ctx);
  for (std::string_view profile : launcher::kProfiles) {
    auto policies = readFile(ctx.folders.browserDir(profile) / "distribution" / "policies.json");
    if (!policies || policies->find(kAppUrlPlaceholder) != std::string::npos) {
      logf("sync {}: policies not resolved", profile);
      return 1;
    }
  }
  return 0;
}

Status registerProtocol(const launcher::Folders& folders, platform::LinkSchemes& schemes,
                        const fs::path& executable) {
  if (folders.portableMode) return {};
  // An empty command would make every link fail later, in the desktop, without a trace.
  if (executable.empty()) return fail("register protocol: launcher path unknown", ErrorKind::kNotFound);
  return schemes.registerScheme({std::string(kLinkScheme), "Velmora Compatible profile", executable});
}

}  // namespace velmora::config
