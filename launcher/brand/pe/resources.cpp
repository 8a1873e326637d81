#include "launcher/brand/pe/resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/coding.h"
#include "launcher/brand/pe/align.h"
#include "launcher/brand/pe/pe_layout.h"

namespace velmora::brand::pe {
using namespace layout;
namespace {

constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kNameIsStringBit = 0x80000000u;
// Far above any real program; keeps a hostile tree from costing more than a few MB.
constexpr size_t kMaxLeaves = 65536;
// Leaves may all point at the same bytes; copies beyond this are refused, not made.
constexpr uint64_t kMaxTotalData = 256u << 20;

class TreeParser {
 public:
  TreeParser(std::string_view dir, const RvaReader& readRva) : dir_(dir), readRva_(readRva) {}

  Result<ResourceSet> run() {
    ResourceSet set;
    ResName path[2];
    if (auto s = directory(0, 0, path, set); !s) return tl::unexpected(s.error());
    return set;
  }

 private:
  Status directory(uint32_t offset, int level, ResName* path, ResourceSet& set) {
    if (!seen_.insert(offset).second) return fail("resource directory loop", ErrorKind::kInvalid);
    if (!fits(dir_, offset, kResourceDirectorySize)) return bad("directory", offset);
    const size_t count =
        size_t{getLE16(dir_, offset + kNumberOfNamedEntries)} + getLE16(dir_, offset + kNumberOfIdEntries);
    if (!fits(dir_, offset + kResourceDirectorySize, count * kResourceEntrySize))
      return bad("directory entries", offset);
    for (size_t i = 0; i < count; i++) {
      const size_t at = offset + kResourceDirectorySize + i * kResourceEntrySize;
      auto name = entryName(getLE32(dir_, at));
      if (!name) return tl::unexpected(name.error());
      const uint32_t target = getLE32(dir_, at + kEntryTarget);
      const bool subdirectory = (target & kSubdirectoryBit) != 0;
      if (level < 2) {
        if (!subdirectory) return fail("resource leaf above the language level", ErrorKind::kInvalid);
        path[level] = *name;
        if (auto s = directory(target & ~kSubdirectoryBit, level + 1, path, set); !s) return s;
        continue;
      }
      if (subdirectory) return fail("resource tree deeper than three levels", ErrorKind::kInvalid);
      if (!name->isId()) return fail("resource language is not a number", ErrorKind::kInvalid);
      if (++leaves_ > kMaxLeaves) return fail("too many resources", ErrorKind::kInvalid);
      if (auto s = leaf(target, path, name->id, set); !s) return s;
    }
    return {};
  }

  Status leaf(uint32_t offset, const ResName* path, uint16_t lang, ResourceSet& set) {
    if (!fits(dir_, offset, kDataEntrySize)) return bad("data entry", offset);
    const uint32_t rva = getLE32(dir_, offset + kDataEntryRva);
    const uint32_t size = getLE32(dir_, offset + kDataEntrySizeField);
    total_ += size;
    if (total_ > kMaxTotalData) return fail("resource data larger than 256 MiB in all", ErrorKind::kInvalid);
    auto data = readRva_(rva, size);
    if (!data)
      return fail(fmt::format("resource data at {:#x}+{} outside the image", rva, size), ErrorKind::kInvalid);
    set.set(path[0], path[1], lang, std::string(*data));
    set.setCodePage(path[0], path[1], lang, getLE32(dir_, offset + kDataEntryCodePage));
    return {};
  }

  Result<ResName> entryName(uint32_t field) {
    if ((field & kNameIsStringBit) == 0) {
      if (field > 0xffff) return fail(fmt::format("resource id {:#x} too large", field), ErrorKind::kInvalid);
      return ResName::of(static_cast<uint16_t>(field));
    }
    const uint32_t offset = field & ~kNameIsStringBit;
    if (!fits(dir_, offset, 2)) return bad("name", offset);
    const size_t length = getLE16(dir_, offset);
    if (length == 0 || !fits(dir_, offset + 2, length * 2)) return bad("name", offset);
    ResName name;
    for (size_t i = 0; i < length; i++) name.name += static_cast<char16_t>(getLE16(dir_, offset + 2 + i * 2));
    return name;
  }

  static tl::unexpected<Error> bad(std::string_view what, size_t offset) {
    return fail(fmt::format("resource {} at {:#x} past the end of the section", what, offset),
                ErrorKind::kInvalid);
  }

  std::string_view dir_;
  const RvaReader& readRva_;
  std::set<uint32_t> seen_;
  size_t leaves_ = 0;
  uint64_t total_ = 0;
};

void putDirectory(std::string& out, size_t named, size_t ids) {
  putLE32(out, 0);  // characteristics
  putLE32(out, 0);  // time stamp
  putLE32(out, 0);  // major and minor version
  putLE16(out, static_cast<uint16_t>(named));
  putLE16(out, static_cast<uint16_t>(ids));
}

template <class Map>
std::pair<size_t, size_t> countNames(const Map& m) {
  size_t named = 0;
  for (const auto& [name, _] : m) named += name.isId() ? 0 : 1;
  return {named, m.size() - named};
}

}  // namespace

std::strong_ordering ResName::operator<=>(const ResName& o) const {
  if (isId() != o.isId()) return isId() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (isId()) return id <=> o.id;
  return name.compare(o.name) <=> 0;
}

const Resource* ResourceSet::find(const ResName& type, const ResName& name, uint16_t lang) const {
  auto t = types_.find(type);
  if (t == types_.end()) return nullptr;
  auto n = t->second.find(name);
  if (n == t->second.end()) return nullptr;
  auto l = n->second.find(lang);
  return l == n->second.end() ? nullptr : &l->second;
}

void ResourceSet::set(const ResName& type, const ResName& name, uint16_t lang, std::string data) {
  types_[type][name][lang].data = std::move(data);
}

void ResourceSet::setCodePage(const ResName& type, const ResName& name, uint16_t lang, uint32_t codePage) {
  types_[type][name][lang].codePage = codePage;
}

void ResourceSet::erase(const ResName& type, const ResName& name, uint16_t lang) {
  auto t = types_.find(type);
  if (t == types_.end()) return;
  auto n = t->second.find(name);
  if (n == t->second.end()) return;
  n->second.erase(lang);
  if (n->second.empty()) t->second.erase(n);
  if (t->second.empty()) types_.erase(t);
}

std::vector<std::pair<ResName, uint16_t>> ResourceSet::list(const ResName& type) const {
  std::vector<std::pair<ResName, uint16_t>> out;
  auto t = types_.find(type);
  if (t == types_.end()) return out;
  for (const auto& [name, langs] : t->second) {
    for (const auto& [lang, _] : langs) out.emplace_back(name, lang);
  }
  return out;
}

Result<ResourceSet> parseResources(std::string_view dir, const RvaReader& readRva) {
  return TreeParser(dir, readRva).run();
}

// Layout as the usual resource compilers write it: every directory table (root, types,
// names), then the name strings, the data entries and the blobs, each blob 8-aligned.
std::string buildResources(const ResourceSet& set, uint32_t sectionRva) {
  const auto& types = set.types();
  size_t pos = kResourceDirectorySize + types.size() * kResourceEntrySize;
  std::vector<size_t> typeTable, nameTable;
  for (const auto& [_, names] : types) {
    typeTable.push_back(pos);
    pos += kResourceDirectorySize + names.size() * kResourceEntrySize;
  }
  size_t leaves = 0;
  for (const auto& [_, names] : types) {
    for (const auto& [__, langs] : names) {
      nameTable.push_back(pos);
      pos += kResourceDirectorySize + langs.size() * kResourceEntrySize;
      leaves += langs.size();
    }
  }
  std::map<std::u16string, size_t> strings;
  auto addString = [&](const ResName& n) {
    if (n.isId() || strings.contains(n.name)) return;
    strings[n.name] = pos;
    pos += 2 + n.name.size() * 2;
  };
  for (const auto& [type, names] : types) {
    addString(type);
    for (const auto& [name, _] : names) addString(name);
  }
  pos = alignUp(pos, 4);
  const size_t dataEntries = pos;
  pos += leaves * kDataEntrySize;

  std::string out;
  out.reserve(pos);
  auto nameField = [&](const ResName& n) {
    return n.isId() ? uint32_t{n.id} : static_cast<uint32_t>(strings.at(n.name)) | kNameIsStringBit;
  };
  putDirectory(out, countNames(types).first, countNames(types).second);
  size_t t = 0;
  for (const auto& [type, _] : types) {
    putLE32(out, nameField(type));
    putLE32(out, static_cast<uint32_t>(typeTable[t++]) | kSubdirectoryBit);
  }
  size_t n = 0;
  for (const auto& [_, names] : types) {
    putDirectory(out, countNames(names).first, countNames(names).second);
    for (const auto& [name, __] : names) {
      putLE32(out, nameField(name));
      putLE32(out, static_cast<uint32_t>(nameTable[n++]) | kSubdirectoryBit);
    }
  }
  size_t leaf = 0;
  for (const auto& [_, names] : types) {
    for (const auto& [__, langs] : names) {
      putDirectory(out, 0, langs.size());
      for (const auto& [lang, ___] : langs) {
        putLE32(out, lang);
        putLE32(out, static_cast<uint32_t>(dataEntries + leaf++ * kDataEntrySize));
      }
    }
  }
  std::vector<std::pair<size_t, const std::u16string*>> byOffset;
  for (const auto& [text, offset] : strings) byOffset.emplace_back(offset, &text);
  std::sort(byOffset.begin(), byOffset.end());
  for (const auto& [_, text] : byOffset) {
    putLE16(out, static_cast<uint16_t>(text->size()));
    for (char16_t c : *text) putLE16(out, c);
  }
  padTo(out, 4);
  size_t blob = alignUp(pos, 8);
  for (const auto& [_, names] : types) {
    for (const auto& [__, langs] : names) {
      for (const auto& [___, res] : langs) {
        putLE32(out, static_cast<uint32_t>(sectionRva + blob));
        putLE32(out, static_cast<uint32_t>(res.data.size()));
        putLE32(out, res.codePage);
        putLE32(out, 0);
        blob = alignUp(blob + res.data.size(), 8);
      }
    }
  }
  for (const auto& [_, names] : types) {
    for (const auto& [__, langs] : names) {
      for (const auto& [___, res] : langs) {
        padTo(out, 8);
        out += res.data;
      }
    }
  }
  return out;
}

}  // namespace velmora::brand::pe
