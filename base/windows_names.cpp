/*
 * Decides whether a segment names a Windows device by cutting it down to its stem, then matching
 * that against four plain names or a COM or LPT prefix with one digit.
 */
#include "base/windows_names.h"

#include <array>

#include "base/strings.h"

namespace velmora {
namespace {

std::string_view trimTrailing(std::string_view s, std::string_view chars) {
  size_t end = s.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

bool isDigitSuffix(std::string_view s) {
  // "com10" leaves "10", two bytes that match no form below.
  if (s.size() == 1) return s[0] >= '1' && s[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return s == "\xC2\xB9" || s == "\xC2\xB2" || s == "\xC2\xB3";
}

}  // namespace

bool isReservedDeviceName(std::string_view segment) {
  std::string_view name = trimTrailing(segment, ". ");
  // The second trim takes the space before a dot: "con .html" becomes "con ", then "con".
  name = trimTrailing(name.substr(0, name.find('.')), " ");
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto device : kPlain) {
    if (equalFoldAscii(name, device)) return true;
  }
  if (name.size() < 4) return false;
  std::string_view stem = name.substr(0, 3);
  return (equalFoldAscii(stem, "COM") || equalFoldAscii(stem, "LPT")) && isDigitSuffix(name.substr(3));
}

}  // namespace velmora
