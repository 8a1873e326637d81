// The dish's answer: gRPC-web frames around protocol-buffer fields, straight from the
// network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/starlink/dish.h"
#include "launcher/starlink/protobuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  velmora::starlink::pbFields(bytes, [&](uint64_t, int, std::string_view v) {
    // Every value must lie inside the input.
    if (v.data() < bytes.data() || v.data() + v.size() > bytes.data() + bytes.size()) __builtin_trap();
    total += v.size();
  });
  if (total > size) __builtin_trap();
  auto state = velmora::starlink::slParse(bytes);
  if (!state.empty() && state != "online" && state != "outage" && state != "obstructed") __builtin_trap();
  return 0;
}
