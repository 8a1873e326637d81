/*
 * Parses URLs and handles percent escapes through libcurl, copying each string that libcurl
 * allocates into a std::string and then freeing it. Parsing sets the whole text on one handle and
 * reads the parts back from it. Unescaping checks the escapes itself before libcurl decodes them.
 * Failures come back in the Result, except from urlEscape, which gives an empty string.
 */
#include "base/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "base/strings.h"

namespace velmora {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  // libcurl answers a missing part with an error code; here it becomes an empty string, as does
  // any other failure.
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail("out of memory");
  std::string s(text);
  // c_str() is read only up to the first NUL, so whatever follows one would be dropped unnoticed.
  if (s.find('\0') != std::string::npos) return fail("invalid URL", ErrorKind::kInvalid);
  // The flag admits schemes that libcurl itself cannot transfer.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string("invalid URL: ") + curl_url_strerror(rc), ErrorKind::kInvalid);
  Url out;
  out.scheme = toLowerAscii(part(u.get(), CURLUPART_SCHEME));
  out.user = part(u.get(), CURLUPART_USER);
  out.password = part(u.get(), CURLUPART_PASSWORD);
  out.host = part(u.get(), CURLUPART_HOST);
  out.port = part(u.get(), CURLUPART_PORT);
  out.path = part(u.get(), CURLUPART_PATH);
  out.query = part(u.get(), CURLUPART_QUERY);
  out.fragment = part(u.get(), CURLUPART_FRAGMENT);
  out.text = part(u.get(), CURLUPART_URL);
  return out;
}

Result<std::string> pathUnescape(std::string_view s) {
  // Checked up front because libcurl leaves a malformed escape in the text instead of failing.
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    // In "a%2" the "%" is at 1, and 1 + 2 reaches the size of 3: the second digit is missing.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return fail("invalid URL escape " + quote(s.substr(i, std::min<size_t>(3, s.size() - i))),
                  ErrorKind::kInvalid);
    }
  }
  if (s.empty()) return std::string();
  int len = 0;
  char* out = curl_easy_unescape(nullptr, s.data(), static_cast<int>(s.size()), &len);
  if (out == nullptr) return fail("out of memory");
  // Built from len, because %00 decodes to a NUL inside the result.
  std::string r(out, static_cast<size_t>(len));
  curl_free(out);
  return r;
}

// The plus signs are replaced first: after decoding, a "+" that came from %2B would become a blank
// too.
Result<std::string> queryUnescape(std::string_view s) { return pathUnescape(replaceAll(s, "+", " ")); }

std::string urlEscape(std::string_view s) {
  // libcurl takes a length of 0 to mean "up to the NUL".
  if (s.empty()) return {};
  char* out = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (out == nullptr) return {};
  std::string r(out);
  curl_free(out);
  return r;
}

}  // namespace velmora
