#include <fmt/format.h>

#include "base/file.h"
#include "base/json.h"
#include "launcher/config/config.h"
#include "platform/atomic_write.h"

namespace velmora::config {
namespace {

constexpr std::string_view kUuidsPrefLine = "user_pref(\"extensions.webextensions.uuids\", \"";

// The browser writes string prefs as JavaScript literals with these escapes; \\ and \"
// stand for the byte itself.
std::string unescapePrefString(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      c = text[++i];
      if (c == 'n') c = '\n';
      if (c == 'r') c = '\r';
      if (c == 't') c = '\t';
    }
    out.push_back(c);
  }
  return out;
}

std::string escapePrefString(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The closing quote of a literal that starts at from: the first '"' not escaped.
size_t literalEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Result<bool> ensureExtensionUuid(const std::filesystem::path& profileDir) {
  std::filesystem::path prefsPath = profileDir / "prefs.js";
  auto prefs = readFile(prefsPath, 64 << 20);
  if (!prefs) {
    // A fresh profile takes the pinned value from the policies' default.
    if (prefs.error().kind() == ErrorKind::kNotFound) return false;
    return fail(prefs.error());
  }
  size_t line = prefs->find(kUuidsPrefLine);
  if (line == std::string::npos) return false;  // the default applies
  size_t start = line + kUuidsPrefLine.size();
  size_t end = literalEnd(*prefs, start);
  if (end == std::string::npos)
    return fail("prefs.js: extensions.webextensions.uuids is cut short", ErrorKind::kInvalid);

  auto uuids = parseJson(unescapePrefString(std::string_view(*prefs).substr(start, end - start)));
  // A map the browser cannot read either is left for the browser to replace.
  if (!uuids || !uuids->is_object()) {
    return fail("prefs.js: extensions.webextensions.uuids is not a JSON object", ErrorKind::kInvalid);
  }
  const std::string id(kStartExtensionId);
  if (auto it = uuids->find(id); it != uuids->end() && *it == kStartExtensionUuid) return false;
  (*uuids)[id] = kStartExtensionUuid;

  std::string text = prefs->substr(0, start) + escapePrefString(encodeJson(*uuids)) + prefs->substr(end);
  return writeFileAtomic(prefsPath, text);
}

}  // namespace velmora::config
