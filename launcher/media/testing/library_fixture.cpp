/*
 * Writes a test file with given bytes and a given modification time.
 */
#include "launcher/media/testing/library_fixture.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "base/path.h"

namespace velmora::media::testing {
namespace fs = std::filesystem;

fs::path makeFile(const fs::path& path, const std::string& bytes, int64_t mtimeSeconds) {
  fs::create_directories(path.parent_path());
  {
    // The inner scope closes the stream before the time is set; a write flushed on close would
    // stamp the file anew.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + pathToUtf8(path));
  }
  auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(mtimeSeconds));
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(wall));
  return path;
}

}  // namespace velmora::media::testing
