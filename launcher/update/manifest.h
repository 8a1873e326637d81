#pragma once
// The update manifest "latest.json" from the maker's update host, the address policy for
// packages, and the package's file name. Pure functions over outside bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::update {

// This build; an offered version above it is an update.
inline constexpr int64_t kCurrentBuild = 49;
inline constexpr size_t kManifestLimit = 64 * 1024;
inline constexpr size_t kMaxParts = 64;
inline constexpr uint64_t kPackageLimit = 512ULL << 20;

struct PkgRef {
  std::string url;                 // the whole package; its last path element names the file
  std::string sha256;              // 64 hexadecimal characters, compared ignoring case
  int64_t size = 0;                // 0 or less: unchecked
  std::vector<std::string> parts;  // when present, fetched in order instead of url
};

struct Manifest {
  std::string name;
  int64_t version = 0;
  PkgRef core;
};

// The two hosts of the settings ("host[:port]"), both reached over HTTPS.
struct UpdateHosts {
  std::string updateHost;
  std::string mirrorHost;
};

// "https://<updateHost>/velmora/latest.json"
std::string manifestURL(const UpdateHosts& hosts);

// The address begins with the "/velmora/" folder of the update or the mirror host and the
// rest names nothing above it: no "..", also not percent-escaped, no backslash.
bool allowedPkg(std::string_view url, const UpdateHosts& hosts);

// Decodes a manifest body (at most kManifestLimit bytes; member names match in any case)
// and checks it: version above 0, a 64-digit hexadecimal digest, allowed addresses, at
// most 64 parts. Errors read "manifest: ...", "manifest: invalid" for a failed check.
Result<Manifest> decodeManifest(std::string_view body, const UpdateHosts& hosts);

// The package's file name: the last path element of the address as written (not
// unescaped) before any "?". Fails with "bad package name" unless it ends in ".exe" in any
// case and holds no "\", ":" or control character.
Result<std::string> packageName(std::string_view url);

}  // namespace velmora::update
