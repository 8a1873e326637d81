#pragma once
// Per-user registration of a link scheme, so that the desktop starts the launcher for links
// such as "velmora-uhilduv:...". Windows: keys under HKCU\Software\Classes. POSIX: an XDG
// .desktop file under the user's data folder plus the x-scheme-handler default in the
// user's mimeapps.list.

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/system.h"

namespace velmora::platform {

struct LinkScheme {
  std::string scheme;                // "velmora-uhilduv", without the colon
  std::string name;                  // shown by the desktop; Windows stores it as "URL:" + name
  std::filesystem::path executable;  // started with the link as its one argument
};

class LinkSchemes {
 public:
  virtual ~LinkSchemes() = default;
  // Makes executable the user's handler of the scheme. Registering the same scheme again
  // with the same values changes nothing. Fails with the first write that failed.
  virtual Status registerScheme(const LinkScheme& scheme) = 0;
};

// The real registration for the user whose folders are given.
std::unique_ptr<LinkSchemes> makeLinkSchemes(const UserFolders& folders = userFolders());

}  // namespace velmora::platform
