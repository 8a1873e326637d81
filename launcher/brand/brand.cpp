/*
 * Rebrands a browser folder in place. Apply clears leftovers, returns early if the marker holds
 * the current stamp, then patches the two archives and the program icons, makes a renamed copy of
 * the browser executable, writes icon and tiles, and writes the marker last. brandForm runs it
 * with the assets of an install folder and turns the result into an exit code.
 */
#include "launcher/brand/brand.h"

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/brand/exe_branding.h"
#include "launcher/brand/omni.h"
#include "launcher/brand/replace_file.h"
#include "platform/atomic_write.h"
#include "platform/system.h"

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

// Changing this value makes every folder marked with the old one count as not applied, so the next
// Apply goes through all steps again.
constexpr std::string_view kStamp = "tassiro-brand-10";
constexpr std::string_view kMarker = "tassiro-brand.txt";
constexpr uint64_t kMaxIcon = 16u << 20;
constexpr uint64_t kMaxExecutable = 1u << 30;

}  // namespace

std::string Stamp() { return std::string(kStamp); }

// A missing or unreadable marker counts as not applied. Trimming removes the newline that Apply
// writes after the stamp.
bool Applied(const fs::path& browserDir) {
  auto marker = readFile(browserDir / kMarker, 4096);
  return marker && trimSpace(*marker) == kStamp;
}

Status Apply(const fs::path& browserDir, const fs::path& assetsDir, const Settings& settings) {
  cleanup(browserDir);
  if (Applied(browserDir)) return {};

  const std::string browserExe = platform::exeName("librewolf");
  std::error_code ec;
  if (!fs::exists(fs::status(browserDir / browserExe, ec))) {
    // A missing file may come without an error code; this fills one in so the message does not
    // report success.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return failWrap(browserExe + " puudub", fsError("stat " + pathToUtf8(browserDir / browserExe), ec));
  }

  const fs::path overlay = assetsDir / "omni";
  if (auto s = patchOmni(browserDir / "browser" / "omni.ja", overlay, settings); !s) {
    return failWrap("omni.ja", s.error());
  }
  // The root archive gets no overlay and may be absent; any other failure stops the run.
  if (auto s = patchOmni(browserDir / "omni.ja", std::nullopt, settings);
      !s && s.error().kind() != ErrorKind::kNotFound) {
    return failWrap("root omni.ja", s.error());
  }

  auto icon = readFile(assetsDir / "tassiro.ico", kMaxIcon);
  if (!icon) return tl::unexpected(icon.error());
  auto openIcon = readFile(assetsDir / "tassiro-avatud.ico", kMaxIcon);
  // The second icon is optional: without it the executables get the plain one.
  const std::string& exeIcon = openIcon ? *openIcon : *icon;

  for (const char* base : {"librewolf", "private_browsing", "plugin-container"}) {
    const std::string name = platform::exeName(base);
    if (!fs::exists(browserDir / name, ec)) continue;
    if (auto s = patchIcons(browserDir / name, exeIcon, settings); !s) return failWrap(name, s.error());
  }

  // Read after the icon step, so the copy carries the new icon as well. It is written under a
  // temporary name first, so a half-written copy never sits under the final one.
  if (auto branded = readFile(browserDir / browserExe, kMaxExecutable)) {
    const std::string copy = platform::exeName("Velmora");
    fs::path tmp = browserDir / copy;
    tmp += kTmpSuffix;
    if (auto s = writeWhole(tmp, *branded, fs::perms(0755)); !s) return s;
    if (auto s = replaceFile(tmp, browserDir / copy); !s) return failWrap(copy, s.error());
  }

  // Written through a ".brand.tmp" sibling, which the next cleanup removes if left behind.
  const AtomicWrite write{std::string(kTmpSuffix), fs::perms(0644), true};
  if (auto s = writeFileAtomic(browserDir / "librewolf.ico", *icon, write); !s)
    return tl::unexpected(s.error());
  for (const char* tile : {"VisualElements_150.png", "VisualElements_70.png"}) {
    // Tiles are optional, and a failed write does not stop the branding.
    if (auto bytes = readFile(overlay / tile, kMaxIcon)) {
      (void)writeWhole(browserDir / "browser" / "VisualElements" / tile, *bytes, fs::perms(0644));
    }
  }
  // Written last, so a run that fails earlier leaves no current stamp and the next one starts
  // over. The steps above may therefore meet files that are already patched.
  if (auto s = writeFileAtomic(browserDir / kMarker, Stamp() + "\n", write); !s)
    return tl::unexpected(s.error());
  return {};
}

int brandForm(const fs::path& browserDir, const fs::path& installDir, const Settings& settings) {
  if (auto s = Apply(browserDir, installDir / "branding", settings); !s) {
    logf("branding {}: {}", pathToUtf8(browserDir), s.error().message());
    return 1;
  }
  return 0;
}

}  // namespace velmora::brand
