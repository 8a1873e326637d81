#include "launcher/brand/omni.h"

#include <set>

#include "base/file.h"
#include "base/path.h"
#include "launcher/brand/omni.h"
#include "launcher/brand/omni_rewrite.h"
#include "launcher/brand/replace_file.h"
#include "launcher/brand/zip_directory.h"
#include "launcher/brand/zip_writer.h"
#include "platform/mapped_file.h"

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAddedPrefix = "vk-";
constexpr std::string_view kBrandingFolder = "chrome/browser/content/branding/";
constexpr uint64_t kMaxOverlayFile = 64u << 20;

Overlay readOverlay(const fs::path& dir) {
  Overlay overlay;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (auto bytes = readFile(entry.path(), kMaxOverlayFile))
      overlay[pathToUtf8(entry.path().filename())] = *bytes;
  }
  return overlay;
}

// Writes the new archive to tmp; how many entries differ from the old one.
Result<int> rebuild(std::string_view archive, const fs::path& tmp, const Overlay* overlay,
                    const Settings& settings) {
  auto entries = readZipDirectory(archive);
  if (!entries) return tl::unexpected(entries.error());
  static const Overlay kNoOverlay;
  const Overlay& files = overlay != nullptr ? *overlay : kNoOverlay;
  ZipWriter out(tmp);
  if (auto s = out.ready(); !s) return tl::unexpected(s.error());
  int changedCount = 0;
  std::set<std::string, std::less<>> names;
  for (const ZipEntry& e : *entries) {
    names.insert(e.name);
    std::optional<std::string> changed;
    if (isCandidate(e.name)) {
      auto content = readEntry(archive, e);
      if (!content) return tl::unexpected(content.error());
      changed = Rewrite(e.name, *content, files, settings);
    }
    Status s = changed ? out.addStored(e.name, std::move(*changed), &e) : out.copyRaw(archive, e);
    if (!s) return tl::unexpected(s.error());
    changedCount += changed ? 1 : 0;
  }
  for (const auto& [file, content] : files) {
    const std::string name = std::string(kBrandingFolder) + file;
    if (!file.starts_with(kAddedPrefix) || names.contains(name)) continue;
    if (auto s = out.addStored(name, content, nullptr); !s) return tl::unexpected(s.error());
    changedCount++;
  }
  if (auto s = out.finish(); !s) return tl::unexpected(s.error());
  return changedCount;
}

}  // namespace

Status patchOmni(const fs::path& archive, const std::optional<fs::path>& overlayDir, const Settings& settings,
                 Clock& clock) {
  std::optional<Overlay> overlay;
  if (overlayDir) overlay = readOverlay(*overlayDir);
  fs::path tmp = archive;
  tmp += kTmpSuffix;
  Result<int> changed = 0;
  {
    // Unmapped before the replace: Windows refuses to replace a mapped file.
    auto bytes = platform::MappedFile::open(archive);
    if (!bytes) return tl::unexpected(bytes.error());
    changed = rebuild(bytes->bytes(), tmp, overlay ? &*overlay : nullptr, settings);
  }
  if (!changed || *changed == 0) {
    std::error_code ec;
    fs::remove(tmp, ec);
    if (!changed) return tl::unexpected(changed.error());
    if (overlay) return fail(kNothingBranded);
    return {};
  }
  return replaceFile(tmp, archive, clock);
}

}  // namespace velmora::brand
