#pragma once
// The content types of app and book files: built-in entries for what web apps rely on,
// replaced by the types the system registers, except a plain-text type for ".js" (a
// setting some systems carry that would stop every script from loading under nosniff).

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/mime_types.h"

namespace velmora::apps {

class MimeTable {
 public:
  // Built-in entries only.
  MimeTable();
  // Built-in entries, then registered in order (a later entry wins). A registered text
  // type without a charset gets "; charset=utf-8", as the built-in ones carry.
  explicit MimeTable(const platform::MimeTypeList& registered);

  // The type for the lower-cased extension of name, "application/octet-stream" when unknown.
  std::string typeFor(std::string_view name) const;
  size_t size() const { return types_.size(); }

 private:
  std::unordered_map<std::string, std::string> types_;
};

}  // namespace velmora::apps
