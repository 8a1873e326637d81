/*
 * Copies bytes between char and char8_t strings, because std::filesystem::path takes and gives
 * char8_t text as UTF-8 on every platform.
 */
#include "base/path.h"

namespace velmora {

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace velmora
