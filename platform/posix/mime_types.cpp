#include "platform/mime_types.h"

#include "base/file.h"

namespace velmora::platform {

MimeTypeList registeredMimeTypes() {
  // The system's list is a few tens of kilobytes; anything far larger is not one.
  auto text = readFile("/etc/mime.types", 4 << 20);
  return text ? parseMimeTypes(*text) : MimeTypeList{};
}

}  // namespace velmora::platform
