// mimeapps.list edits: any input yields a list with our default that a second edit keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xdg_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kMime = "x-scheme-handler/velmora-uhilduv";
  constexpr std::string_view kId = "velmora-uhilduv.desktop";
  std::string once = velmora::platform::xdg::setDefaultApplication(text, kMime, kId);
  if (once.empty() || once.back() != '\n') std::abort();
  // The newline in front demands a whole line that is not the first one: something, such as a
  // section header, must come before it.
  if (once.find("\n" + std::string(kMime) + "=" + std::string(kId) + "\n") == std::string::npos) std::abort();
  // Compares every byte, so a repeated entry or an added blank line on the second edit fails here.
  if (velmora::platform::xdg::setDefaultApplication(once, kMime, kId) != once) std::abort();
  return 0;
}
