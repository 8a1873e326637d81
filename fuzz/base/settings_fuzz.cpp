// "settings.json" beside the executable, as a user, an installer or a broken copy leaves
// it: any bytes give settings, members of the wrong type keep their defaults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.h"
#include "base/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    velmora::setLogCapture([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  auto s =
      velmora::parseSettings(std::string_view(reinterpret_cast<const char*>(data), size), "settings.json");
  (void)s;
  return 0;
}
