#include "launcher/update/manifest.h"

#include <algorithm>

#include "base/json.h"
#include "base/strings.h"

namespace velmora::update {
namespace {

constexpr const char* kFolder = "/velmora/";

bool isHexDigest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// A member that is absent or null keeps its zero value; one of another type is an error.
Status readString(const Json& obj, std::string_view key, std::string& out) {
  const Json* m = findMember(obj, key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_string()) return fail("manifest: \"" + std::string(key) + "\" is not a string");
  out = m->get<std::string>();
  return {};
}

Status readInteger(const Json& obj, std::string_view key, int64_t& out) {
  const Json* m = findMember(obj, key);
  if (m == nullptr || m->is_null()) return {};
  if (m->is_number_unsigned() && m->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return fail("manifest: \"" + std::string(key) + "\" is out of range");
  }
  if (!m->is_number_integer()) return fail("manifest: \"" + std::string(key) + "\" is not an integer");
  out = m->get<int64_t>();
  return {};
}

Result<PkgRef> readPkgRef(const Json& obj) {
  PkgRef ref;
  if (obj.is_null()) return ref;
  if (!obj.is_object()) return fail("manifest: \"core\" is not an object");
  if (auto s = readString(obj, "url", ref.url); !s) return fail(s.error());
  if (auto s = readString(obj, "sha256", ref.sha256); !s) return fail(s.error());
  if (auto s = readInteger(obj, "size", ref.size); !s) return fail(s.error());
  const Json* parts = findMember(obj, "parts");
  if (parts == nullptr || parts->is_null()) return ref;
  if (!parts->is_array()) return fail("manifest: \"parts\" is not a list");
  if (parts->size() > kMaxParts) return fail("manifest: invalid");
  for (const Json& p : *parts) {
    if (!p.is_string()) return fail("manifest: a part is not a string");
    ref.parts.push_back(p.get<std::string>());
  }
  return ref;
}

bool valid(const Manifest& m, const UpdateHosts& hosts) {
  return m.version > 0 && isHexDigest(m.core.sha256) && allowedPkg(m.core.url, hosts) &&
         m.core.parts.size() <= kMaxParts &&
         std::all_of(m.core.parts.begin(), m.core.parts.end(),
                     [&](const std::string& p) { return allowedPkg(p, hosts); });
}

}  // namespace

std::string manifestURL(const UpdateHosts& hosts) {
  return "https://" + hosts.updateHost + kFolder + "latest.json";
}

bool allowedPkg(std::string_view url, const UpdateHosts& hosts) {
  for (const std::string& host : {hosts.updateHost, hosts.mirrorHost}) {
    if (host.empty()) continue;
    std::string prefix = "https://" + host + kFolder;
    if (!url.starts_with(prefix)) continue;
    std::string rest = toLowerAscii(url.substr(prefix.size()));
    return rest.find("..") == std::string::npos && rest.find("%2e") == std::string::npos &&
           rest.find('\\') == std::string::npos;
  }
  return false;
}

Result<Manifest> decodeManifest(std::string_view body, const UpdateHosts& hosts) {
  if (body.size() > kManifestLimit) {
    return fail("manifest: larger than " + std::to_string(kManifestLimit) + " bytes", ErrorKind::kInvalid);
  }
  auto doc = parseJson(body);
  if (!doc) return failWrap("manifest", doc.error());
  if (!doc->is_object()) return fail("manifest: not an object", ErrorKind::kInvalid);
  Manifest m;
  if (auto s = readString(*doc, "name", m.name); !s) return fail(s.error());
  if (auto s = readInteger(*doc, "version", m.version); !s) return fail(s.error());
  if (const Json* core = findMember(*doc, "core")) {
    auto ref = readPkgRef(*core);
    if (!ref) return fail(ref.error());
    m.core = std::move(*ref);
  }
  if (!valid(m, hosts)) return fail("manifest: invalid", ErrorKind::kInvalid);
  return m;
}

Result<std::string> packageName(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  std::string_view name = path.substr(path.rfind('/') + 1);
  bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!plain || name.size() < 4 || !equalFoldAscii(name.substr(name.size() - 4), ".exe")) {
    return fail("bad package name", ErrorKind::kInvalid);
  }
  return std::string(name);
}

}  // namespace velmora::update
