#include "launcher/brand/pe/icon_group.h"

#include <fmt/format.h>

#include <set>

#include "base/coding.h"

namespace velmora::brand::pe {
namespace {

// The icon directory (ICO file and group resource alike): reserved 0, type, image count.
constexpr size_t kIconDir = 6;
constexpr size_t kIconDirType = 2;
constexpr size_t kIconDirCount = 4;
// An image entry: width, height and colour count bytes, a reserved byte, then these.
constexpr size_t kEntryWidth = 0;
constexpr size_t kEntryHeight = 1;
constexpr size_t kEntryColorCount = 2;
constexpr size_t kEntryPlanes = 4;
constexpr size_t kEntryBitCount = 6;
constexpr size_t kEntryBytes = 8;
constexpr size_t kFileEntryOffset = 12;  // ICO file: 32-bit offset of the image
constexpr size_t kGroupEntryId = 12;     // group resource: 16-bit id of the icon resource
constexpr size_t kFileEntry = 16;
constexpr size_t kGroupEntry = 14;
constexpr uint16_t kTypeIcon = 1;
constexpr size_t kMaxImages = 256;

bool iconHeader(std::string_view b) {
  return fits(b, 0, kIconDir) && getLE16(b, 0) == 0 && getLE16(b, kIconDirType) == kTypeIcon;
}

std::string encodeGroup(const IconGroup& group, const std::vector<uint16_t>& ids) {
  std::string out;
  putLE16(out, 0);
  putLE16(out, kTypeIcon);
  putLE16(out, static_cast<uint16_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); i++) {
    const IconImage& im = group.images[i];
    out += static_cast<char>(im.width);
    out += static_cast<char>(im.height);
    out += static_cast<char>(im.colorCount);
    out += '\0';
    putLE16(out, im.planes);
    putLE16(out, im.bitCount);
    putLE32(out, static_cast<uint32_t>(im.data.size()));
    putLE16(out, ids[i]);
  }
  return out;
}

}  // namespace

Result<IconGroup> parseIco(std::string_view b) {
  if (!iconHeader(b)) return fail("icon file: bad header", ErrorKind::kInvalid);
  const size_t count = getLE16(b, kIconDirCount);
  if (count == 0 || count > kMaxImages)
    return fail(fmt::format("icon file: {} images", count), ErrorKind::kInvalid);
  if (!fits(b, kIconDir, count * kFileEntry))
    return fail("icon file: directory truncated", ErrorKind::kInvalid);
  IconGroup group;
  for (size_t i = 0; i < count; i++) {
    const size_t at = kIconDir + i * kFileEntry;
    IconImage im;
    im.width = static_cast<uint8_t>(b[at + kEntryWidth]);
    im.height = static_cast<uint8_t>(b[at + kEntryHeight]);
    im.colorCount = static_cast<uint8_t>(b[at + kEntryColorCount]);
    im.planes = getLE16(b, at + kEntryPlanes);
    im.bitCount = getLE16(b, at + kEntryBitCount);
    const uint32_t size = getLE32(b, at + kEntryBytes);
    const uint32_t offset = getLE32(b, at + kFileEntryOffset);
    if (size == 0 || !fits(b, offset, size)) {
      return fail(fmt::format("icon file: image {} ({} bytes at {}) outside the file", i, size, offset),
                  ErrorKind::kInvalid);
    }
    im.data = std::string(b.substr(offset, size));
    group.images.push_back(std::move(im));
  }
  return group;
}

std::vector<uint16_t> groupIconIds(std::string_view b) {
  if (!iconHeader(b)) return {};
  const size_t count = getLE16(b, kIconDirCount);
  if (!fits(b, kIconDir, count * kGroupEntry)) return {};
  std::vector<uint16_t> ids;
  for (size_t i = 0; i < count; i++) ids.push_back(getLE16(b, kIconDir + i * kGroupEntry + kGroupEntryId));
  return ids;
}

void setIconGroup(ResourceSet& set, const ResName& name, uint16_t lang, const IconGroup& group) {
  const ResName groupType = ResName::of(kRtGroupIcon);
  const ResName iconType = ResName::of(kRtIcon);
  std::vector<uint16_t> old;
  if (const Resource* r = set.find(groupType, name, lang)) old = groupIconIds(r->data);
  set.erase(groupType, name, lang);
  std::set<uint16_t> stillNamed;
  for (const auto& [n, l] : set.list(groupType)) {
    for (uint16_t id : groupIconIds(set.find(groupType, n, l)->data)) stillNamed.insert(id);
  }
  for (uint16_t id : old) {
    if (!stillNamed.contains(id)) set.erase(iconType, ResName::of(id), lang);
  }

  std::set<uint16_t> used = stillNamed;
  for (const auto& [n, _] : set.list(iconType)) {
    if (n.isId()) used.insert(n.id);
  }
  std::vector<uint16_t> ids;
  for (uint16_t id = 1; ids.size() < group.images.size() && id != 0; id++) {
    if (!used.contains(id)) ids.push_back(id);
  }
  for (size_t i = 0; i < ids.size(); i++) set.set(iconType, ResName::of(ids[i]), lang, group.images[i].data);
  set.set(groupType, name, lang, encodeGroup(group, ids));
}

}  // namespace velmora::brand::pe
