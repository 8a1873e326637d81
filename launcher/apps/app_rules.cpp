/*
 * Decides which paths, names, icons, colours and ids an app may have, and which of its files opens
 * it. The functions keep no state and touch no files; they return a cleaned copy, a yes or no, or
 * an empty result for refused input. Paths are cleaned lexically first and judged afterwards, so
 * the checks see the form that will be used. Texts are cut by code point, not by byte.
 */
#include "launcher/apps/app_rules.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/base64.h"
#include "base/strings.h"
#include "base/text.h"
#include "base/windows_names.h"

namespace velmora::apps {
namespace {

// Tab, line feed and the like are control characters in Unicode, not separators, so the category
// test below would miss them; they are listed by hand.
bool isSpace(char32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0x85 ||
      cp == 0xA0)
    return true;
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

// The result points into s, so the string behind it must outlive it.
std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Go's path.Clean for a relative path: empty and "." segments dropped, ".." taking the
// segment before it when there is one.
std::string cleanRelative(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view seg : split(path, '/')) {
    if (seg.empty() || seg == ".") continue;
    // A ".." with nothing left to take is kept, so that safeRel can see the escape: "a/../../x"
    // becomes "../x".
    if (seg == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(seg);
  }
  std::string out;
  for (auto seg : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out.empty() ? "." : out;
}

// True for an empty string, so callers check the length first.
bool isHexDigits(std::string_view s, bool upperToo) {
  return std::all_of(s.begin(), s.end(), [upperToo](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (upperToo && c >= 'A' && c <= 'F');
  });
}

std::string_view extension(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  return name.substr(dot);
}

}  // namespace

std::optional<std::string> safeRel(std::string_view path) {
  // Done first, so that each check below deals with one separator only.
  std::string p = replaceAll(path, "\\", "/");
  if (p.empty() || p.front() == '/' || p.find(':') != std::string::npos || p.find('\0') != std::string::npos)
    return std::nullopt;
  std::string clean = cleanRelative(p);
  // After cleaning, ".." can stand only at the front, so these forms cover a path that leaves the
  // folder.
  if (clean == "." || clean == ".." || clean.starts_with("../")) return std::nullopt;
  // Windows drops trailing dots and blanks from a name, so "a." would open "a". Segments that
  // cleaning removed no longer count: "con/../ok.js" passes as "ok.js".
  for (std::string_view seg : split(clean, '/')) {
    if (seg == ".." || seg.ends_with('.') || seg.ends_with(' ') || isReservedDeviceName(seg))
      return std::nullopt;
  }
  return clean;
}

std::string cleanName(std::string_view name) {
  std::u32string cps = codePoints(name);
  // Removed before trimming, or a control character between blanks would stop the trim early.
  std::erase_if(cps, [](char32_t cp) { return cp < 0x20; });
  std::u32string_view t = trim(cps);
  return toUtf8(t.substr(0, kMaxNameChars));
}

std::string cleanEmoji(std::string_view emoji) {
  std::u32string cps = codePoints(emoji);
  return toUtf8(trim(std::u32string_view(cps).substr(0, kMaxEmojiChars)));
}

std::string checkIcon(std::string_view icon) {
  // The limit covers the prefix too and comes first, so an oversized icon is never decoded.
  if (icon.size() > kMaxIconBytes) return {};
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,",
                                  "data:image/webp;base64,", "data:image/gif;base64,"}) {
    if (icon.starts_with(prefix)) {
      return crypto::base64Decode(icon.substr(prefix.size())) ? std::string(icon) : std::string();
    }
  }
  return {};
}

bool isColor(std::string_view color) {
  return color.size() == 7 && color[0] == '#' && isHexDigits(color.substr(1), true);
}

// An id of this form holds no dot or separator, so it can serve as a folder name.
bool isAppId(std::string_view id) { return id.size() == 12 && isHexDigits(id, false); }

std::optional<std::string> entryPage(std::vector<std::string> names) {
  auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    auto da = depth(a);
    auto db = depth(b);
    return da != db ? da < db : a < b;
  });
  for (const auto& n : names) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is compared.
    // This pass runs over all names first, so a deep index page beats a shallow page of another
    // name.
    if (toLowerAscii(n.substr(n.rfind('/') + 1)) == "index.html") return n;
  }
  for (const auto& n : names) {
    std::string ext = toLowerAscii(extension(n));
    if (ext == ".html" || ext == ".htm") return n;
  }
  return std::nullopt;
}

}  // namespace velmora::apps
