// Executables from outside: headers, the resource tree, version blocks, and the rewrite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/brand/pe/icon_group.h"
#include "launcher/brand/pe/pe_file.h"
#include "launcher/brand/pe/version_info.h"

using namespace velmora::brand::pe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The raw input is tried as a bare version block first, so the decoder is reached even by bytes
  // that are no executable.
  if (auto info = VersionInfo::decode(bytes)) {
    info->setString(1033, u"ProductName", u"Velmora");
    (void)VersionInfo::decode(info->encode());
  }
  auto pe = PeFile::parse(bytes);
  if (!pe) return 0;
  auto resources = pe->resources();
  if (!resources) return 0;
  // The pairs come from the same tree that find searches, which is why its result is used without
  // a check; pairs from elsewhere would need one.
  for (const auto& [name, lang] : resources->list(ResName::of(kRtVersion))) {
    (void)VersionInfo::decode(resources->find(ResName::of(kRtVersion), name, lang)->data);
  }
  for (const auto& [name, lang] : resources->list(ResName::of(kRtGroupIcon))) {
    (void)groupIconIds(resources->find(ResName::of(kRtGroupIcon), name, lang)->data);
  }
  (void)pe->withResources(*resources);
  return 0;
}
