/*
 * Copies the userChrome.css template from the installation into the profile's chrome folder; a
 * failed template read is returned before anything is written.
 */
#include "launcher/config/config.h"
#include "launcher/config/files.h"

namespace velmora::config {

Result<bool> ensureUserChrome(const std::filesystem::path& installDir,
                              const std::filesystem::path& profileDir) {
  auto css = internal::readTemplate(installDir, "userChrome.css");
  if (!css) return fail(css.error());
  return internal::writeTarget(profileDir / "chrome", "userChrome.css", *css);
}

}  // namespace velmora::config
