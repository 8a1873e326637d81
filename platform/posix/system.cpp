/*
 * Answers questions about the user's folders, the environment, the host name and the running
 * executable. Folders come from the XDG variables, with the usual places below the home folder as
 * fallback, so home is worked out first.
 */
#include "platform/system.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "platform/posix/user_dirs.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty look the same to the callers, and both lead to the fallback.
  return v != nullptr ? v : "";
}

fs::path homeFolder() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

}  // namespace

fs::path executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path longPath(const fs::path& p) { return p; }

UserFolders userFolders() {
  UserFolders f;
  f.home = homeFolder();
  std::string data = env("XDG_DATA_HOME");
  f.localAppData = !data.empty() ? fs::path(data) : f.home / ".local" / "share";
  std::string config = env("XDG_CONFIG_HOME");
  f.config = !config.empty() ? fs::path(config) : f.home / ".config";
  std::string runtime = env("XDG_RUNTIME_DIR");
  // The user id keeps users apart in the shared /tmp: user 1000 gets /tmp/velmora-1000.
  f.runtime =
      !runtime.empty() ? fs::path(runtime) : fs::path("/tmp") / ("velmora-" + std::to_string(getuid()));
  f.downloads = xdg::userDirOr(f.config, f.home, "XDG_DOWNLOAD_DIR", "Downloads");
  return f;
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string hostName() {
  // One byte more than gethostname may fill, and zeroed, so a cut-off name still ends in a null.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "velmora";
  return buf;
}

}  // namespace velmora::platform
