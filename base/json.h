#pragma once
// JSON helpers over nlohmann::json: parsing without exceptions, member lookup that ignores
// letter case, members left out when empty, and the indented encodings the stores use.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strings.h"

namespace velmora {

using Json = nlohmann::json;
// Keeps members in insertion order, for records written field by field.
using OrderedJson = nlohmann::ordered_json;

// A document; trailing bytes after it are an error, as are invalid UTF-8 and nesting deeper
// than 64 arrays and objects.
Result<Json> parseJson(std::string_view text);
Result<OrderedJson> parseOrderedJson(std::string_view text);

// The member named key: an exact match first, else the first whose name equals key
// without regard to ASCII case. nullptr when obj is not an object or has no such member.
template <class J>
const J* findMember(const J& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it != obj.end()) return &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m) {
    if (equalFoldAscii(m.key(), key)) return &*m;
  }
  return nullptr;
}

// The member's string value, or fallback when absent or not a string.
template <class J>
std::string memberString(const J& obj, std::string_view key, std::string fallback = {}) {
  const J* m = findMember(obj, key);
  return m != nullptr && m->is_string() ? m->template get<std::string>() : fallback;
}

// Sets obj[key] = value unless value is empty ("", 0, false, empty array/object), so the
// member is left out like a Go field tagged omitempty.
template <class J, class V>
void setIfNotEmpty(J& obj, const std::string& key, const V& value) {
  J v = value;
  bool empty = v.is_null() || (v.is_string() && v.template get_ref<const std::string&>().empty()) ||
               (v.is_boolean() && !v.template get<bool>()) || (v.is_number() && v == 0) ||
               ((v.is_array() || v.is_object()) && v.empty());
  if (!empty) obj[key] = std::move(v);
}

// The encoded text. indent 0 is compact; otherwise each level is indented by that many
// blanks. Non-ASCII text is kept as UTF-8; invalid UTF-8 is replaced by U+FFFD.
template <class J>
std::string encodeJson(const J& v, int indent = 0, bool finalNewline = false) {
  std::string out = v.dump(indent > 0 ? indent : -1, ' ', false, J::error_handler_t::replace);
  if (finalNewline) out.push_back('\n');
  return out;
}

}  // namespace velmora
