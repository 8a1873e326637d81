// A frame event line of arbitrary type, key and data: the line a channel's block gets (with
// the thread's cached head) and the one a string gets are both what the JSON encoder writes.
// The first byte splits the rest into the three texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "launcher/nearby/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t typeLength = std::min<size_t>(data[0] & 0x0f, rest.size());
  std::string_view type = rest.substr(0, typeLength);
  rest.remove_prefix(typeLength);
  size_t keyLength = std::min<size_t>(data[0] >> 4, rest.size());
  std::string_view key = rest.substr(0, keyLength);
  std::string_view text = rest.substr(keyLength);

  OrderedJson j{{"type", std::string(type)}};
  if (!key.empty()) j["key"] = std::string(key);
  j["data"] = std::string(text);
  std::string want = encodeJson(j) + "\n";

  std::string line;
  nearby::appendFrameEventLine(line, type, key, text);
  if (line != want) std::abort();

  // Twice through one channel: the second line comes from the cached head.
  nearby::EventChannel ch;
  for (int i = 0; i < 2; i++) {
    if (!ch.push(
            16, [&](nearby::LineOut& out) { nearby::appendFrameEventLine(out, type, key, text); },
            std::chrono::milliseconds(0)))
      std::abort();
  }
  nearby::LineBatch got;
  (void)ch.take(got, SIZE_MAX);
  if (got.joined() != want + want) std::abort();
  return 0;
}
