#pragma once
// The version resource (VS_VERSIONINFO): a tree of nodes with a key, a value and children;
// its StringFileInfo holds one string table per language and code page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::brand::pe {

struct VersionNode {
  std::u16string key;
  uint16_t type = 0;  // 1: the value is text
  std::string value;  // raw bytes, a text value with its terminating zero
  std::vector<VersionNode> children;
};

class VersionInfo {
 public:
  // Fails on lengths that leave their parent or the blob, or a key without its zero.
  static Result<VersionInfo> decode(std::string_view blob);
  std::string encode() const;

  // The languages of the string tables, in their order (a table key is the language and
  // the code page as eight hex digits).
  std::vector<uint16_t> stringLanguages() const;
  // Sets key in every string table of lang, adding it where missing; without such a table
  // one is added with the Unicode code page.
  void setString(uint16_t lang, std::u16string_view key, std::u16string_view value);
  std::optional<std::u16string> string(uint16_t lang, std::u16string_view key) const;

 private:
  VersionNode* stringFileInfo();
  VersionNode root_;
};

}  // namespace velmora::brand::pe
