#include "launcher/compat_url.h"

#include "base/strings.h"
#include "base/url.h"

namespace velmora::launcher {
namespace {
constexpr size_t kMaxAddress = 4096;
}

Result<std::string> parseCompatURL(std::string_view input) {
  std::string text(input);
  // Links of the product's earlier name keep working.
  if (startsWithFold(text, "tassiro-uhilduv:")) text = "velmora-uhilduv" + text.substr(15);
  if (startsWithFold(text, "velmora-uhilduv:")) {
    std::string rest = text.substr(16);
    if (rest.starts_with("//")) rest = rest.substr(2);
    auto decoded = queryUnescape(rest);
    if (decoded && (decoded->starts_with("http://") || decoded->starts_with("https://"))) {
      text = *decoded;
    } else {
      text = rest;
    }
  }
  if (text.size() > kMaxAddress) return fail("the address is too long");
  auto url = parseUrl(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return fail("only http and https addresses are allowed");
  }
  if (text.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) {
    return fail("the address contains forbidden characters");
  }
  return url->text;
}

}  // namespace velmora::launcher
