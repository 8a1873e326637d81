#include "platform/xdg_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/path.h"
#include "base/strings.h"

namespace velmora::platform::xdg {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// One Exec argument in double quotes. The quoting rule escapes " ` $ \ with a backslash;
// the string-value rule then doubles every backslash, so a literal backslash becomes four.
// "%" is a field code unless doubled.
std::string quoteExecArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += "\\\\";
        out += c;
        break;
      case '\\':
        out += "\\\\\\\\";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// Key of a "key=value" line, without blanks around it; empty for other lines.
std::string_view keyOf(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : trimSpace(line.substr(0, eq));
}

bool isGroupHeader(std::string_view line) { return trimSpace(line).starts_with('['); }

}  // namespace

std::string desktopId(const LinkScheme& scheme) { return scheme.scheme + ".desktop"; }

Result<std::string> desktopEntry(const LinkScheme& scheme) {
  std::string exe = pathToUtf8(scheme.executable);
  if (hasControl(scheme.name) || hasControl(exe) || hasControl(scheme.scheme)) {
    return fail("desktop entry for " + scheme.scheme + ": control character in name or path",
                ErrorKind::kInvalid);
  }
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nMimeType=x-scheme-handler/{};\n"
      "NoDisplay=true\nTerminal=false\n",
      replaceAll(scheme.name, "\\", "\\\\"), quoteExecArgument(exe), scheme.scheme);
}

std::string setDefaultApplication(std::string_view text, std::string_view mimeType,
                                  std::string_view desktopId) {
  std::string entry = std::string(mimeType) + "=" + std::string(desktopId);
  std::vector<std::string_view> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the final line feed

  std::vector<std::string_view> out;
  bool inDefaults = false;
  bool seenDefaults = false;
  bool written = false;
  for (std::string_view line : lines) {
    if (isGroupHeader(line)) {
      inDefaults = trimSpace(line) == kDefaultGroup && !seenDefaults;
      out.push_back(line);
      if (inDefaults) {
        seenDefaults = true;
        out.push_back(entry);
        written = true;
      }
      continue;
    }
    if (inDefaults && keyOf(line) == mimeType) continue;  // replaced by the entry above
    out.push_back(line);
  }

  std::string result;
  for (std::string_view line : out) {
    result.append(line);
    result.push_back('\n');
  }
  if (!written) {
    if (!result.empty() && result != "\n" && !result.ends_with("\n\n")) result.push_back('\n');
    result.append(kDefaultGroup);
    result.push_back('\n');
    result.append(entry);
    result.push_back('\n');
  }
  return result;
}

}  // namespace velmora::platform::xdg
