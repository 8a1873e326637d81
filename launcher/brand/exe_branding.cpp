#include "launcher/brand/exe_branding.h"

#include <algorithm>
#include <vector>

#include "base/file.h"
#include "base/utf16.h"
#include "launcher/brand/omni_rewrite.h"
#include "launcher/brand/pe/icon_group.h"
#include "launcher/brand/pe/pe_file.h"
#include "launcher/brand/pe/version_info.h"
#include "launcher/brand/replace_file.h"

namespace velmora::brand {
namespace fs = std::filesystem;
namespace {

constexpr uint16_t kEnglishUs = 1033;
constexpr uint16_t kApplicationIcon = 1;
constexpr uint16_t kDefaultIcon = 32512;  // IDI_APPLICATION
constexpr uint64_t kMaxExecutable = 1u << 30;

}  // namespace

void brandVersion(pe::ResourceSet& resources, const Settings& settings) {
  const pe::ResName versionType = pe::ResName::of(pe::kRtVersion);
  const std::u16string product = utf8ToUtf16(kProductName);
  const std::pair<std::u16string_view, std::u16string> values[] = {
      {u"FileDescription", product}, {u"ProductName", product},
      {u"InternalName", product},    {u"OriginalFilename", product + u".exe"},
      {u"CompanyName", u"VESKAR"},   {u"LegalCopyright", utf8ToUtf16(settings.legalCopyright)},
  };
  for (const auto& [name, lang] : resources.list(versionType)) {
    auto info = pe::VersionInfo::decode(resources.find(versionType, name, lang)->data);
    if (!info) continue;
    std::vector<uint16_t> langs = info->stringLanguages();
    if (langs.empty()) langs.push_back(kEnglishUs);
    std::sort(langs.begin(), langs.end());
    langs.erase(std::unique(langs.begin(), langs.end()), langs.end());
    for (uint16_t l : langs) {
      for (const auto& [key, value] : values) info->setString(l, key, value);
    }
    resources.set(versionType, name, lang, info->encode());
  }
}

Status patchIcons(const fs::path& exe, std::string_view icoBytes, const Settings& settings, Clock& clock) {
  auto icon = pe::parseIco(icoBytes);
  if (!icon) return tl::unexpected(icon.error());
  auto bytes = readFile(exe, kMaxExecutable);
  if (!bytes) return tl::unexpected(bytes.error());
  if (!pe::hasPeMark(*bytes)) return {};
  auto image = pe::PeFile::parse(std::move(*bytes));
  if (!image) return tl::unexpected(image.error());
  auto resources = image->resources();
  if (!resources) return tl::unexpected(resources.error());

  const pe::ResName groupType = pe::ResName::of(pe::kRtGroupIcon);
  for (const auto& [name, lang] : resources->list(groupType)) {
    if (name.isId() && (name.id == kApplicationIcon || name.id == kDefaultIcon)) {
      pe::setIconGroup(*resources, name, lang, *icon);
    }
  }
  brandVersion(*resources, settings);
  auto out = image->withResources(*resources);
  if (!out) return tl::unexpected(out.error());

  fs::path tmp = exe;
  tmp += kTmpSuffix;
  std::error_code ec;
  // Keep the program's own permission bits (on POSIX that includes the execute bits).
  const fs::perms mode = fs::status(exe, ec).permissions() & fs::perms::all;
  if (auto s = writeWhole(tmp, *out, ec ? fs::perms(0755) : mode); !s) {
    fs::remove(tmp, ec);
    return s;
  }
  return replaceFile(tmp, exe, clock);
}

}  // namespace velmora::brand
