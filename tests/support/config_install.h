#pragma once
// Test helper: an install folder with templates and two browser installs in a temp folder,
// and a snapshot of every file under it to prove that a run wrote nothing.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "launcher/common/folders.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::config::testing {
namespace fs = std::filesystem;

inline constexpr char kSecurePolicies[] =
    R"({"policies": {"Homepage": {"URL": "__TASSIRO_APP_URL__/start/index.html", "StartPage": "homepage"},)"
    R"( "Proxy": {"Mode": "manual", "SOCKSProxy": "127.0.0.1:25344"}, "DisableTelemetry": true}})";
inline constexpr char kCompatPolicies[] =
    "{\n  \"policies\": {\n    \"Homepage\": {\"URL\": \"__TASSIRO_APP_URL__/start/index.html\"},\n"
    "    \"Bookmarks\": [{\"URL\": \"__TASSIRO_APP_URL__/apps/\"}]\n  }\n}\n";
inline constexpr char kSecureAddition[] = "// TASSIRO-LISA v18\npref(\"network.proxy.type\", 1);\n";
inline constexpr char kCompatAddition[] = "// TASSIRO-LISA v18\npref(\"browser.startup.page\", 1);\n";
inline constexpr char kUserChrome[] = "#nav-bar { background: #222; }\n";
inline constexpr char kBrowserCfg[] = "// LibreWolf\ndefaultPref(\"privacy.resistFingerprinting\", true);\n";

class TestInstall {
 public:
  TestInstall() {
    // A blank in the folder name, so the URL placeholder must come out escaped.
    folders.installDir = tmp.path() / "Velmora Install";
    folders.dataDir = tmp.path() / "data";
  }

  fs::path writeTemplate(const std::string& name, const std::string& text) {
    return velmora::testing::writeText(folders.installDir / "seaded", name, text);
  }
  fs::path writeCfg(std::string_view profile, const std::string& text) {
    return velmora::testing::writeText(folders.browserDir(profile), "librewolf.cfg", text);
  }
  // Both installs as the installer leaves them: templates and the browser's own cfg.
  void writeComplete() {
    writeTemplate("policies.secure.json", kSecurePolicies);
    writeTemplate("policies.compat.json", kCompatPolicies);
    writeTemplate("lisa.secure.cfg", kSecureAddition);
    writeTemplate("lisa.compat.cfg", kCompatAddition);
    writeTemplate("userChrome.css", kUserChrome);
    for (std::string_view p : launcher::kProfiles) writeCfg(p, kBrowserCfg);
  }

  fs::path policiesPath(std::string_view profile) const {
    return folders.browserDir(profile) / "distribution" / "policies.json";
  }

  velmora::testing::TempDir tmp;
  launcher::Folders folders;
};

// Text of a file, "" when it cannot be read.
inline std::string readText(const fs::path& p) { return readFile(p).value_or(""); }

// Every file under root with its bytes, modification time and inode: a rewrite through
// rename changes the inode even when the bytes and the time stamp look the same.
using Snapshot = std::map<std::string, std::tuple<std::string, fs::file_time_type, uint64_t>>;
inline Snapshot snapshot(const fs::path& root) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    s[pathToUtf8(e.path())] = {readText(e.path()), e.last_write_time(), velmora::testing::inodeOf(e.path())};
  }
  return s;
}

}  // namespace velmora::config::testing
