#include <string>

#include "base/strings.h"
#include "launcher/config/config.h"

namespace velmora::config {
namespace {

// A URL path segment: unreserved characters and the sub-delimiters a segment may hold
// unescaped stay, everything else (blanks, "?", "#", "%", ";", ",", non-ASCII bytes)
// becomes %XX.
std::string escapeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+:=@").find(ch) != std::string_view::npos;
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

}  // namespace

std::string fileURL(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  std::string text = replaceAll(std::string(u8.begin(), u8.end()), "\\", "/");
  std::string joined;
  bool first = true;
  for (std::string_view segment : split(text, '/')) {
    if (!first) joined.push_back('/');
    // The drive ("C:") stays as it is.
    joined += first && segment.ends_with(':') ? std::string(segment) : escapeSegment(segment);
    first = false;
  }
  if (!joined.starts_with('/')) joined.insert(joined.begin(), '/');
  return "file://" + joined;
}

}  // namespace velmora::config
