#pragma once
// URL parsing and escaping over libcurl's URL API.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

struct Url {
  std::string scheme;  // lower case
  std::string user;
  std::string password;
  std::string host;
  std::string port;      // empty when the URL names none
  std::string path;      // as written (escaped)
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  std::string text;      // the whole URL, serialised again
};

// An absolute URL with any scheme. Fails with kInvalid when it does not parse.
Result<Url> parseUrl(std::string_view text);

// Percent escapes decoded, "+" as a blank; a "%" not followed by two hex digits fails.
Result<std::string> queryUnescape(std::string_view s);
// The same for a URL path, where "+" stands for itself.
Result<std::string> pathUnescape(std::string_view s);
// Every byte outside A-Z a-z 0-9 - . _ ~ escaped as %XX (a blank as %20).
std::string urlEscape(std::string_view s);

}  // namespace velmora
