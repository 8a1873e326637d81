// Addresses and links handed over by other programs: the Compatible-profile check must
// never crash and never accept anything but a plain http(s) address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/compat_url.h"
#include "launcher/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = velmora::launcher::parseCompatURL(text);
  if (address) {
    bool plain = address->starts_with("http://") || address->starts_with("https://");
    if (!plain || address->find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) std::abort();
  }
  (void)velmora::launcher::parseArgs({std::string(text)});
  return 0;
}
