#include "launcher/proc/path_rules.h"

#include <algorithm>

#include "base/strings.h"

namespace velmora::proc {
namespace {

std::string slashesAndCase(std::string_view s, bool foldCase) {
  std::string out = foldCase ? toLowerAscii(s) : std::string(s);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

void dropTrailingSeparators(std::string& s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
}

std::string normalise(std::string_view s, bool foldCase) {
  std::string out = slashesAndCase(s, foldCase);
  if (out.starts_with("\\\\?\\")) out.erase(0, 4);
  dropTrailingSeparators(out);
  return out;
}

}  // namespace

bool samePath(std::string_view a, std::string_view b, bool foldCase) {
  return normalise(a, foldCase) == normalise(b, foldCase);
}

bool cmdlineHasDir(std::string_view cmdline, std::string_view folder, bool foldCase) {
  if (folder.empty()) return false;
  std::string dir = slashesAndCase(folder, foldCase);
  dropTrailingSeparators(dir);
  return slashesAndCase(cmdline, foldCase).find(dir) != std::string::npos;
}

}  // namespace velmora::proc
