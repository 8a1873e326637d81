/*
 * Parses and writes the header values behind file responses: byte ranges, dates, entity tags and
 * content types. parseRange turns a header into start and length pairs inside the content, which
 * contentRange writes back with an inclusive end. scanLayout matches date text against the name
 * tables and formatHttpDate indexes the same tables, so their order matters in both directions.
 * The functions keep no state between calls.
 */
#include "http/content_rules.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

#include "base/strings.h"

namespace velmora::http {
namespace {

using namespace std::chrono;

// textproto.TrimString: blanks and tabs only.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only: from_chars takes no sign or blank for an unsigned type, and stopping early refuses
// trailing text such as "12x". Values over INT64_MAX are refused, as are those that overflow 64
// bits.
std::optional<uint64_t> parseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > uint64_t(INT64_MAX)) return std::nullopt;
  return v;
}

// Sunday comes first because formatHttpDate indexes this with weekday::c_encoding(), where Sunday
// is 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// Zero-based: scanLayout adds 1 to the index it finds and formatHttpDate subtracts 1 from the
// month.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N>
bool word(std::string_view& s, const std::array<std::string_view, N>& names, int& out) {
  // Case-sensitive prefix match. No name in these tables begins another, so the first hit is the
  // only one; s and out change only on a hit.
  for (size_t i = 0; i < N; i++) {
    if (s.substr(0, names[i].size()) == names[i]) {
      s.remove_prefix(names[i].size());
      out = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// n digits; with spacePadded the first may be a blank (asctime's day).
bool digits(std::string_view& s, size_t n, bool spacePadded, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    if (spacePadded && i == 0 && c == ' ') continue;
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  s.remove_prefix(n);
  return true;
}

// Reads s against a layout: %a weekday (short), %A weekday (long), %b month, %d day, %e day
// padded with a blank, %Y four-digit year, %y two-digit year, %H %M %S time; other
// characters stand for themselves.
std::optional<sys_seconds> scanLayout(std::string_view s, std::string_view layout) {
  int y = 0, mon = 0, d = 0, h = 0, mi = 0, sec = 0, ignored = 0;
  for (size_t i = 0; i < layout.size(); i++) {
    bool ok = true;
    // A plain character leaves c at '\0' and falls to default, which compares layout[i] itself;
    // after a '%', i already stands on the letter.
    char c = layout[i] == '%' && i + 1 < layout.size() ? layout[++i] : '\0';
    switch (c) {
      case 'a':
        // The weekday must be a known name but is not checked against the date.
        ok = word(s, kDays, ignored);
        break;
      case 'A':
        ok = word(s, kLongDays, ignored);
        break;
      case 'b':
        ok = word(s, kMonths, mon);
        break;
      case 'd':
        ok = digits(s, 2, false, d);
        break;
      case 'e':
        ok = digits(s, 2, true, d);
        break;
      case 'Y':
        ok = digits(s, 4, false, y);
        break;
      case 'y':
        ok = digits(s, 2, false, y);
        // Two-digit years pivot at 69: 68 becomes 2068 and 69 becomes 1969.
        y += y < 69 ? 2000 : 1900;
        break;
      case 'H':
        ok = digits(s, 2, false, h);
        break;
      case 'M':
        ok = digits(s, 2, false, mi);
        break;
      case 'S':
        ok = digits(s, 2, false, sec);
        break;
      default:
        ok = !s.empty() && s.front() == layout[i];
        if (ok) s.remove_prefix(1);
    }
    if (!ok) return std::nullopt;
  }
  if (!s.empty()) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mon + 1)}, day{static_cast<unsigned>(d)}};
  // digits() checks only the width, so ranges are checked here: day 00 or 30 Feb fails ymd.ok(),
  // and second 60 is refused.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
}

}  // namespace

// length must be at least 1, as the last byte is written inclusively: start 0, length 500, size
// 1234 gives "bytes 0-499/1234".
std::string ByteRange::contentRange(uint64_t size) const {
  // Sent with every range answer, so written without fmt and with one allocation.
  std::string out;
  out.reserve(6 + 3 * 20 + 2);
  auto number = [&out](uint64_t v) {
    std::array<char, 20> digits{};
    out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr);
  };
  out += "bytes ";
  number(start);
  out += '-';
  number(start + length - 1);
  out += '/';
  number(size);
  return out;
}

// One malformed part fails the whole header and drops the ranges already read, while a part that
// starts past the content is only skipped. Accepted ranges keep the header's order.
RangeSet parseRange(std::string_view header, uint64_t size) {
  RangeSet out;
  if (header.empty()) return out;
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return {{}, RangeError::kInvalid};
  bool noOverlap = false;
  for (std::string_view part : split(header.substr(kPrefix.size()), ',')) {
    part = trimBlanks(part);
    if (part.empty()) continue;
    size_t dash = part.find('-');
    if (dash == std::string_view::npos) return {{}, RangeError::kInvalid};
    std::string_view first = trimBlanks(part.substr(0, dash));
    std::string_view last = trimBlanks(part.substr(dash + 1));
    ByteRange r;
    if (first.empty()) {
      // "-n": the last n bytes.
      auto n = parseDigits(last);
      if (!n) return {{}, RangeError::kInvalid};
      if (*n == 0 || size == 0) {
        noOverlap = true;
        continue;
      }
      // Asking for more than there is gives the whole content: of 1000 bytes, "-200" starts at 800
      // and "-2000" at 0.
      r.length = std::min(*n, size);
      r.start = size - r.length;
    } else {
      auto start = parseDigits(first);
      if (!start) return {{}, RangeError::kInvalid};
      if (*start >= size) {
        noOverlap = true;
        continue;
      }
      r.start = *start;
      if (last.empty()) {
        r.length = size - r.start;
      } else {
        auto end = parseDigits(last);
        if (!end || *end < r.start) return {{}, RangeError::kInvalid};
        // An end past the content is cut to the last byte: "500-2000" of 1000 bytes gives 999 -
        // 500 + 1 = 500.
        r.length = std::min(*end, size - 1) - r.start + 1;
      }
    }
    out.ranges.push_back(r);
  }
  // Reported only when no usable range remains; one good range hides the skipped ones.
  if (noOverlap && out.ranges.empty()) out.error = RangeError::kNoOverlap;
  return out;
}

std::string formatHttpDate(system_clock::time_point t) {
  // floor rounds down where a cast would round toward zero, so times before 1970 still get a time
  // of day from 0 up.
  auto secs = floor<seconds>(t);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  const int year = static_cast<int>(ymd.year());
  // The template below has four digits for the year and no place for a sign.
  if (year < 0 || year > 9999) {
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[weekday(days).c_encoding()],
                       static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                       year, hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  }
  // Every file response carries one, so it is filled in by hand rather than through fmt.
  std::string out = "Ddd, 00 Mmm 0000 00:00:00 GMT";
  auto digits = [&out](size_t at, int width, long value) {
    // Fills from the right, so short values get leading zeros: 6 in width 2 becomes "06".
    for (int i = width - 1; i >= 0; i--, value /= 10)
      out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  out.replace(0, 3, kDays[weekday(days).c_encoding()]);
  digits(5, 2, static_cast<unsigned>(ymd.day()));
  out.replace(8, 3, kMonths[static_cast<unsigned>(ymd.month()) - 1]);
  digits(12, 4, year);
  digits(17, 2, hms.hours().count());
  digits(20, 2, hms.minutes().count());
  digits(23, 2, hms.seconds().count());
  return out;
}

std::optional<sys_seconds> parseHttpDate(std::string_view s) {
  // IMF-fixdate, RFC 850, asctime.
  for (std::string_view layout :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    // scanLayout takes s by value, so each layout starts from the whole text.
    if (auto t = scanLayout(s, layout)) return t;
  }
  return std::nullopt;
}

// The tag comes back with its quotes and any W/ mark, and rest is what follows the closing quote:
// W/"a1", "b2" leaves , "b2". On failure rest stays as it was.
std::optional<std::string_view> scanETag(std::string_view s, std::string_view& rest) {
  s = trimBlanks(s);
  size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return std::nullopt;
  for (size_t i = start + 1; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      rest = s.substr(i + 1);
      return s.substr(0, i + 1);
    }
    // Inside the quotes '!', 0x23 to 0x7e and bytes from 0x80 up may stand; a blank or control
    // character refuses the tag.
    if (c != 0x21 && (c < 0x23 || c == 0x7f) && c < 0x80) return std::nullopt;
  }
  return std::nullopt;
}

std::string mimeTypeByExtension(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".epub", "application/epub+zip"},
      {".flac", "audio/flac"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".m4a", "audio/mp4"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mkv", "video/x-matroska"},
      {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".oga", "audio/ogg"},
      {".ogg", "audio/ogg"},
      {".ogv", "video/ogg"},
      {".opus", "audio/ogg"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  std::string ext = toLowerAscii(name.substr(dot));
  // ext is lower case and keeps its dot, so table keys must too; an unlisted extension gives an
  // empty string.
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return {};
}

}  // namespace velmora::http
