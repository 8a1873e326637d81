#include "base/json.h"
#include "base/strings.h"
#include "launcher/config/config.h"
#include "launcher/config/files.h"

namespace velmora::config {
namespace fs = std::filesystem;

ProfileTemplates templatesFor(std::string_view profile) {
  if (profile == launcher::kSecure) return {"policies.secure.json", "lisa.secure.cfg"};
  if (profile == launcher::kCompat) return {"policies.compat.json", "lisa.compat.cfg"};
  return {};
}

Result<std::string> dropProxyPolicy(std::string_view text) {
  auto root = parseJson(text);
  if (!root) return fail(root.error());
  if (!root->is_object()) return fail("not a JSON object", ErrorKind::kInvalid);
  auto policies = root->find("policies");
  if (policies == root->end()) return fail("no \"policies\" member", ErrorKind::kInvalid);
  if (!policies->is_object()) return fail("\"policies\" is not a JSON object", ErrorKind::kInvalid);
  if (!policies->contains("Proxy")) return std::string(text);
  policies->erase("Proxy");
  // Json keeps members sorted by name. Numbers keep the value the browser reads: it makes a
  // double of every number, and integers are written back digit for digit.
  return encodeJson(*root, 2, /*finalNewline=*/true);
}

Result<bool> syncPolicies(const fs::path& installDir, std::string_view templateName,
                          const fs::path& browserDir) {
  auto tmpl = internal::readTemplate(installDir, templateName);
  if (!tmpl) return fail(tmpl.error());
  auto text = dropProxyPolicy(replaceAll(*tmpl, kAppUrlPlaceholder, fileURL(installDir)));
  if (!text) return failWrap(std::string(templateName), text.error());
  return internal::writeTarget(browserDir / "distribution", "policies.json", *text);
}

Status syncPolicies(const launcher::Folders& folders, std::string_view profile, ConfigChanges& changes) {
  auto changed =
      syncPolicies(folders.installDir, templatesFor(profile).policies, folders.browserDir(profile));
  if (!changed) return fail(changed.error());
  if (*changed) changes.mark();
  return {};
}

}  // namespace velmora::config
