#include "base/json.h"

namespace velmora {
namespace {

// Deeper documents are refused before parsing: each level costs the parser a node, so a
// body of brackets alone would take memory many times its size.
constexpr int kMaxDepth = 64;

bool withinDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

template <class J>
Result<J> parseAs(std::string_view text) {
  if (!withinDepth(text))
    return fail("invalid JSON: nested deeper than " + std::to_string(kMaxDepth), ErrorKind::kInvalid);
  J doc = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("invalid JSON", ErrorKind::kInvalid);
  return doc;
}

}  // namespace

Result<Json> parseJson(std::string_view text) { return parseAs<Json>(text); }
Result<OrderedJson> parseOrderedJson(std::string_view text) { return parseAs<OrderedJson>(text); }

}  // namespace velmora
