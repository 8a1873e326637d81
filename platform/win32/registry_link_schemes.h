#pragma once
// The registry link-scheme registration under any per-user classes key, so tests can give
// it a key of their own; makeLinkSchemes uses HKCU\Software\Classes.

#include <memory>
#include <string>

#include "platform/link_scheme.h"

namespace velmora::platform {

std::unique_ptr<LinkSchemes> makeRegistryLinkSchemes(std::wstring classesKey);

}  // namespace velmora::platform
