#include "base/json.h"

namespace velmora {
namespace {

template <class J>
Result<J> parseAs(std::string_view text) {
  J doc = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("invalid JSON", ErrorKind::kInvalid);
  return doc;
}

}  // namespace

Result<Json> parseJson(std::string_view text) { return parseAs<Json>(text); }
Result<OrderedJson> parseOrderedJson(std::string_view text) { return parseAs<OrderedJson>(text); }

}  // namespace velmora
