#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "launcher/config/config.h"
#include "launcher/config/files.h"
#include "platform/atomic_write.h"

namespace velmora::config {
namespace fs = std::filesystem;

Result<bool> ensureCfg(const fs::path& installDir, std::string_view templateName,
                       const fs::path& browserDir) {
  fs::path cfgPath = browserDir / "librewolf.cfg";
  auto cfg = readFile(cfgPath, internal::kMaxTextBytes);
  if (!cfg) return fail(cfg.error());
  size_t ours = cfg->find(kAdditionMarker);  // everything from here on is the launcher's
  bool current = cfg->find(kCurrentAdditionMarker) != std::string::npos;

  auto addition = internal::readTemplate(installDir, templateName);
  if (current) {
    // Left alone, unless it is a cut-short copy of the addition (an interrupted write
    // of an earlier launcher); then the whole addition goes in again.
    bool cutShort = addition && ours != std::string::npos && addition->starts_with(cfg->substr(ours)) &&
                    addition->size() > cfg->size() - ours;
    if (!cutShort) return false;
  }
  if (!addition) return fail(addition.error());
  // Without the current marker at its start every later sync would append it again.
  if (!addition->starts_with(kCurrentAdditionMarker)) {
    return fail(
        std::string(templateName) + ": does not begin with \"" + std::string(kCurrentAdditionMarker) + "\"",
        ErrorKind::kInvalid);
  }

  std::string text;
  if (ours == std::string::npos) {
    text = *cfg;
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
  } else {
    text = cfg->substr(0, ours);
  }
  text += *addition;
  // The whole file through the atomic writer: an interrupted write leaves the old file.
  return writeFileAtomic(cfgPath, text);
}

Result<bool> ensureAutoconfigPref(const fs::path& browserDir) {
  fs::path folder = browserDir / "defaults" / "pref";
  constexpr std::string_view kName = "velmora-autoconfig.js";
  auto current = readFile(folder / kName, kAutoconfigPref.size());
  if (current && *current == kAutoconfigPref) return false;
  // The pref only makes sense next to the autoconfig file it turns on.
  fs::path cfgPath = browserDir / "librewolf.cfg";
  std::error_code ec;
  if (!fs::exists(cfgPath, ec)) {
    if (ec) return fail(fsError("stat " + pathToUtf8(cfgPath), ec));
    return fail(Error("stat " + pathToUtf8(cfgPath) + ": no such file", ErrorKind::kNotFound));
  }
  return internal::writeTarget(folder, kName, kAutoconfigPref);
}

}  // namespace velmora::config
