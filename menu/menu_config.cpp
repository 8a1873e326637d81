#include "menu/menu_config.h"

#include "base/file.h"
#include "platform/atomic_write.h"

namespace velmora::menu {

namespace {
// The page only ever needs a few bytes; a huge file is not ours.
constexpr uint64_t kMaxConfigBytes = 64 * 1024;
}  // namespace

std::string readMenuConfig(const std::filesystem::path& file) {
  auto text = readFile(file, kMaxConfigBytes);
  return text ? *text : std::string(R"({"mute":false})");
}

Status writeMute(const std::filesystem::path& file, bool mute) {
  auto written = writeFileAtomic(file, mute ? R"({"mute":true})" : R"({"mute":false})");
  if (!written) return fail(written.error());
  return {};
}

}  // namespace velmora::menu
