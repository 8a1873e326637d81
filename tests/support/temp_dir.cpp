#include "tests/support/temp_dir.h"

#include <fstream>
#include <stdexcept>

#include "base/crypto.h"
#include "base/path.h"

namespace velmora::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // The platform's temporary folder: TMPDIR or /tmp on POSIX, the user's TEMP on Windows.
  path_ = fs::temp_directory_path() / ("velmora-test-" + crypto::randomHex(6));
  fs::create_directories(path_);
  path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path writeText(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::path p = dir / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + pathToUtf8(p));
  return p;
}

fs::path writeScript(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = writeText(dir, name, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms(0755));
  return p;
}

std::vector<std::string> readRecords(const fs::path& file, char end) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> records;
  for (std::string record; std::getline(in, record, end);) records.push_back(record);
  return records;
}

}  // namespace velmora::testing
