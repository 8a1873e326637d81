// Archive and URL paths: whatever safeRel accepts stays below the folder it is joined to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/strings.h"
#include "base/windows_names.h"
#include "launcher/apps/app_rules.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto rel = apps::safeRel(path);
  if (!rel) return 0;
  if (rel->empty() || rel->front() == '/' ||
      rel->find_first_of(std::string_view(":\\\0", 3)) != std::string::npos)
    __builtin_trap();
  for (std::string_view seg : split(*rel, '/')) {
    if (seg.empty() || seg == "." || seg == ".." || seg.ends_with('.') || seg.ends_with(' ') ||
        isReservedDeviceName(seg))
      __builtin_trap();
  }
  // Clean paths come back unchanged.
  if (apps::safeRel(*rel) != rel) __builtin_trap();
  return 0;
}
