/*
 * Reads and writes whole files for fixtures. slurp opens in binary mode, so line ends stay as
 * stored; spit splits its path into the folder and name that writeText takes.
 */
#include "tests/brand_fixtures/files.h"

#include <fstream>
#include <iterator>

#include "base/path.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::filesystem::path& path, const std::string& bytes) {
  writeText(path.parent_path(), pathToUtf8(path.filename()), bytes);
}

}  // namespace velmora::testing
