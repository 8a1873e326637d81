#pragma once
// The resource tree of an executable: type, then name, then language, each leaf a blob.
// Parsed from and rebuilt into the bytes of a resource section. Not thread-safe.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::brand::pe {

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;

// A resource type or name: a numeric ID, or a string when name is not empty.
struct ResName {
  uint16_t id = 0;
  std::u16string name;

  static ResName of(uint16_t id) { return ResName{id, {}}; }
  bool isId() const { return name.empty(); }
  // The order of a directory on disk: strings first (by code unit), then IDs ascending.
  std::strong_ordering operator<=>(const ResName& o) const;
  bool operator==(const ResName& o) const = default;
};

struct Resource {
  std::string data;
  uint32_t codePage = 0;
  bool operator==(const Resource& o) const = default;
};

class ResourceSet {
 public:
  using Languages = std::map<uint16_t, Resource>;
  using Names = std::map<ResName, Languages>;
  using Types = std::map<ResName, Names>;

  const Resource* find(const ResName& type, const ResName& name, uint16_t lang) const;
  // Stores data under the key; an existing entry keeps its code page.
  void set(const ResName& type, const ResName& name, uint16_t lang, std::string data);
  void setCodePage(const ResName& type, const ResName& name, uint16_t lang, uint32_t codePage);
  void erase(const ResName& type, const ResName& name, uint16_t lang);
  // Every (name, language) of one type, in directory order.
  std::vector<std::pair<ResName, uint16_t>> list(const ResName& type) const;
  const Types& types() const { return types_; }
  bool empty() const { return types_.empty(); }

 private:
  Types types_;
};

// Maps an image-relative address and length to bytes of the file, or nothing when the
// range lies outside every section.
using RvaReader = std::function<std::optional<std::string_view>(uint32_t rva, uint32_t size)>;

// Parses the tree at the start of dir (the resource directory's bytes up to the end of
// its section). Offsets past the end, directories visited twice and trees deeper than
// type/name/language are errors.
Result<ResourceSet> parseResources(std::string_view dir, const RvaReader& readRva);

// The bytes of a resource section placed at sectionRva; untouched blobs keep their bytes.
std::string buildResources(const ResourceSet& set, uint32_t sectionRva);

}  // namespace velmora::brand::pe
