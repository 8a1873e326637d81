// Policy templates: dropping the proxy policy keeps every other member and is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "launcher/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto out = velmora::config::dropProxyPolicy(text);
  if (!out || *out == text) return 0;
  auto before = velmora::parseJson(text);
  auto after = velmora::parseJson(*out);
  if (!before || !after) std::abort();
  (*before)["policies"].erase("Proxy");
  if (*before != *after) std::abort();
  // Without a proxy policy the second pass must leave the bytes alone.
  auto again = velmora::config::dropProxyPolicy(*out);
  if (!again || *again != *out) std::abort();
  return 0;
}
